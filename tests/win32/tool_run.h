#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace vexo {

// What one run of vexo-fwtool.exe left: its exit status and its two output
// streams together.
struct ToolRun {
  DWORD status = 0xFFFF;
  std::string output;
};

// The tool of this build, beside the test programs' folder.
std::filesystem::path ToolPath();

// Runs the tool with `arguments` (a command line's tail) and waits for it.
ToolRun RunTool(const std::wstring& arguments);

}  // namespace vexo
