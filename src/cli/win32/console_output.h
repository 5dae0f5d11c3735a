#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "cli/output/output_buffer.h"

namespace vexo::cli {

// Standard output or error (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE). In a
// console the UTF-8 text is written with the console's wide-text call, so
// every character shows as it is whatever the console's code page; through
// a pipe or into a file the UTF-8 bytes go as they are. A failed write keeps
// the system's reason.
class ConsoleOutput final : public OutputBuffer {
 public:
  explicit ConsoleOutput(DWORD standardHandle);
  ~ConsoleOutput() override { pubsync(); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 protected:
  bool Send(const char* bytes, std::size_t size, std::string& why) override;

 private:
  bool SendWide(const std::string& text, std::string& why);

  HANDLE handle_;
  bool console_;
  std::string pending_;  // the start of a character whose last bytes are still to come
};

// Whether the handle is a console (the progress bar is drawn only there),
// and its window's width in columns (0 when not a console).
bool IsConsole(DWORD standardHandle);
int ConsoleColumns(DWORD standardHandle);

// Why `path` cannot be opened for reading, in the system's words; empty
// when it can.
std::string OpenFailure(const std::filesystem::path& path);

}  // namespace vexo::cli
