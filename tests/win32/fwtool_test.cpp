// vexo-fwtool.exe as a Windows console program under Wine: its exit status
// and what it says, alone, beside another tool and beside a running window; names that are not
// ASCII in every command, and text written to a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/update_history.h"
#include "device/instance_counter.h"
#include "device/tool_roster.h"
#include "platform/win32/win32_history_store.h"
#include "platform/win32/win32_process_lock.h"
#include "platform/win32/win32_process_roll.h"
#include "platform/win32/win32_shared_counter.h"
#include "platform/win32/win32_text.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;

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
                      ToolCase{"UnknownCommand", L"bogus", 2, "unknown command \"bogus\""},
                      ToolCase{"NotAnImage", L"write nothere.bin", 2, "cannot open nothere.bin: "}),
    [](const auto& p) { return std::string(p.param.name); });

// A folder of its own under the system's temporary folder, named with
// characters that no narrow code page holds together.
class NonAsciiFolder {
 public:
  NonAsciiFolder() {
    path_ = fs::temp_directory_path() /
            (L"vexo-\u00dcn\u00efc\u00f8d\u00e9-\u56fa\u4ef6-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(path_);
  }
  ~NonAsciiFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

  // An image file for the layout in force while no device is attached.
  fs::path WriteImage(const std::wstring& name) const {
    std::vector<char> bytes(9 + 0x3800, '\x5A');
    const std::string header = "vexv1.234";
    std::copy(header.begin(), header.end(), bytes.begin());
    std::ofstream(path_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path_ / name;
  }

 private:
  fs::path path_;
};

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// "Ünïcødé.bin" in UTF-8, as a pipe receives it.
const std::string kImageNameUtf8 = "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.bin";
const std::wstring kImageName = L"\u00dcn\u00efc\u00f8d\u00e9.bin";

// Each command reaches a file or folder whose name is not ASCII: the image
// commands get past the file to the device (none under Wine), images lists
// the file by its name, and a missing one is named as typed.
TEST(FwtoolNamesTest, NonAsciiNamesWorkInEveryCommand) {
  const NonAsciiFolder folder;
  const fs::path image = folder.WriteImage(kImageName);

  for (const wchar_t* command : {L"write ", L"verify "}) {
    const ToolRun run = RunTool(command + Quoted(image));
    EXPECT_EQ(run.status, 3u) << run.output;
    EXPECT_NE(run.output.find("no VEXO device is attached"), std::string::npos) << run.output;
  }

  const ToolRun listed = RunTool(L"images " + Quoted(folder.Path()));
  EXPECT_EQ(listed.status, 0u) << listed.output;
  EXPECT_NE(listed.output.find(kImageNameUtf8 + "\n"), std::string::npos) << listed.output;

  const ToolRun json = RunTool(L"images --json " + Quoted(folder.Path()));
  EXPECT_EQ(json.status, 0u) << json.output;
  EXPECT_NE(json.output.find("\\" + kImageNameUtf8 + "\"}"), std::string::npos) << json.output;

  const ToolRun backup = RunTool(L"backup " + Quoted(folder.Path() / L"b\u00e4ck.bin"));
  EXPECT_EQ(backup.status, 3u) << backup.output;
  EXPECT_NE(backup.output.find("no VEXO device is attached"), std::string::npos) << backup.output;

  const ToolRun missing = RunTool(L"write " + Quoted(folder.Path() / L"\u00d1\u00f8.bin"));
  EXPECT_EQ(missing.status, 2u) << missing.output;
  EXPECT_NE(missing.output.find("\xC3\x91\xC3\xB8.bin: "), std::string::npos) << missing.output;
}

// In a console the tool writes wide text: every character arrives as it is,
// whatever the console's code page. The test reads the console's screen.
TEST(FwtoolConsoleTest, TextInAConsoleIsWrittenWide) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  SetConsoleOutputCP(1252);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  std::wstring command = L"\"" + ToolPath().wstring() + L"\" write \u56fa\u4ef6-" + kImageName;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * 4, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0}, &read);
  CloseHandle(screen);
  FreeConsole();

  EXPECT_EQ(status, 2u);
  EXPECT_NE(shown.find(L"cannot open \u56fa\u4ef6-" + kImageName + L": "), std::wstring::npos)
      << Utf8FromWide(shown);
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// The rules between updaters with the system's own counters and lock:
// another tool does not stop the tool, a window (anything counted in the
// instance counter alone) holds the devices. Without a device under Wine,
// `images` shows which it saw: beside a window it lists the files for the
// default layout and says the device was not asked.
TEST(FwtoolBesideOtherUpdatersTest, AnotherToolDoesNotStopItAWindowDoes) {
  const std::string besideAWindow = "the device was not asked, since an updater window";
  {
    Win32SharedCounter all;
    Win32ProcessRoll tools;
    Win32ProcessLock lock;
    ToolRoster otherTool(all, tools, lock);
    otherTool.Attach();
    const ToolRun run = RunTool(L"images");
    EXPECT_EQ(run.status, 0u) << run.output;
    EXPECT_EQ(run.output.find(besideAWindow), std::string::npos) << run.output;
  }
  Win32SharedCounter windowHandle;
  InstanceCounter window;
  window.Attach(windowHandle);
  const ToolRun run = RunTool(L"images");
  EXPECT_EQ(run.status, 0u) << run.output;
  EXPECT_NE(run.output.find(besideAWindow), std::string::npos) << run.output;
  // The other commands that touch no device run too. (A device command's
  // refusal needs a device, which Wine has none of: the portable tests
  // show it.)
  for (const wchar_t* command : {L"history", L"help"}) {
    const ToolRun other = RunTool(command);
    EXPECT_EQ(other.status, 0u) << other.output;
  }
  window.Detach();
}

// A window's record names its device as the tool's own records do, by its
// hub and port, and the table's rows line up whatever the length of the
// interface path that a record without a port shows in their place.
TEST(FwtoolHistoryTest, AWindowsRecordShowsItsPortAndTheRowsLineUp) {
  test::TempDir appData;
  SetEnvironmentVariableW(L"LOCALAPPDATA", appData.Path().wstring().c_str());
  Win32HistoryStore store(appData.Path() / L"VEXO Updater");
  UpdateRecord record;
  record.time = "2026-12-17T10:00:00.000Z";
  record.frontend = "vexo-updater";
  record.procedure = "write";
  record.success = true;
  record.versionOld = "1.0.0(k4)";
  record.devicePath =
      "\\\\?\\usb#vid_0a4a&pid_6a02#5&2c1b3f4a&0&3#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}";
  record.deviceLocation = "001:003";
  record.devicePort = "1-3";
  ASSERT_TRUE(store.Append(record));
  record.devicePort.clear();
  record.deviceLocation.clear();
  record.frontend = "vexo-updater-demo";
  ASSERT_TRUE(store.Append(record));

  const ToolRun run = RunTool(L"history");
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  ASSERT_EQ(run.status, 0u) << run.output;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = run.output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u) << run.output;
  EXPECT_NE(lines[1].find("  1-3  "), std::string::npos) << run.output;
  EXPECT_NE(lines[2].find("usb#vid_0a4a"), std::string::npos) << run.output;
  const std::size_t result = lines[0].find("RESULT");
  ASSERT_NE(result, std::string::npos) << run.output;
  EXPECT_EQ(lines[1].substr(result, 2), "ok") << run.output;
  EXPECT_EQ(lines[2].substr(result, 2), "ok") << run.output;
}

}  // namespace
}  // namespace vexo
