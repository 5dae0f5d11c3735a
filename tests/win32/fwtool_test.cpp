// vexo-fwtool.exe as a Windows console program under Wine: its exit status
// and what it says, alone and beside a running window.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/win32_executable_path.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;

fs::path BuildFolder() {
  return Win32ExecutablePath().Get().value_or(fs::path()).parent_path().parent_path().parent_path();
}

struct ToolRun {
  DWORD status = 0xFFFF;
  std::string output;  // standard output and standard error together
};

ToolRun RunTool(const std::wstring& arguments) {
  ToolRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = write;
  const fs::path tool = BuildFolder() / L"src" / L"cli" / L"win32" / L"vexo-fwtool.exe";
  std::wstring command = L"\"" + tool.wstring() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  CloseHandle(write);
  if (started) {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &count, nullptr) && count > 0) run.output.append(buffer, count);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read);
  return run;
}

struct ToolCase {
  const char* name;
  const wchar_t* arguments;
  DWORD status;
  const char* says;
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class FwtoolWindowsTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(FwtoolWindowsTest, ExitsWithItsStatusAndSaysWhy) {
  const ToolCase& c = GetParam();
  const ToolRun run = RunTool(c.arguments);
  EXPECT_EQ(run.status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
}

// No device of the driver's class exists under Wine.
INSTANTIATE_TEST_SUITE_P(
    Cases, FwtoolWindowsTest,
    ::testing::Values(ToolCase{"Version", L"--version", 0, "vexo-fwtool 1.0.0.0"},
                      ToolCase{"NoDevice", L"list", 3, "no VEXO device is attached"},
                      ToolCase{"NoDeviceAsJson", L"list --json", 3, "\"devices\":[]"},
                      ToolCase{"UnknownCommand", L"bogus", 2, "usage: vexo-fwtool"},
                      ToolCase{"NotAnImage", L"write nothere.bin", 2, "cannot open nothere.bin: "}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
