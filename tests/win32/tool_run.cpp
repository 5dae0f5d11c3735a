/*
 * Finds the tool built beside the tests and runs it with its output captured. RunTool sends stdout
 * and stderr to a single pipe, reads until the pipe ends, then waits for the process and takes its
 * exit code. If the pipe or the start fails, the default ToolRun is returned.
 */
#include "tool_run.h"

#include "platform/win32/win32_executable_path.h"

namespace vexo {

namespace fs = std::filesystem;

fs::path ToolPath() {
  // Goes from the executable to its folder, then two levels up; with no executable path, the
  // result is relative.
  const fs::path build =
      Win32ExecutablePath().Get().value_or(fs::path()).parent_path().parent_path().parent_path();
  return build / L"src" / L"cli" / L"win32" / L"vexo-fwtool.exe";
}

ToolRun RunTool(const std::wstring& arguments) {
  ToolRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  // Only the write end goes to the child.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = write;
  std::wstring command = L"\"" + ToolPath().wstring() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  // Closes this process's copy of the write end; without it, ReadFile would never see the pipe end
  // because a writer would still be open here.
  CloseHandle(write);
  if (started) {
    char buffer[4096];
    DWORD count = 0;
    // Stops when ReadFile fails or reads nothing, which happens once every holder of the write end
    // has closed it.
    while (ReadFile(read, buffer, sizeof(buffer), &count, nullptr) && count > 0)
      run.output.append(buffer, count);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read);
  return run;
}

}  // namespace vexo
