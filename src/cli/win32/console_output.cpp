/*
 * Writes UTF-8 text to standard output or error: to a file or pipe the bytes go out as they are,
 * while to a console they wait until whole characters are present and then go out as wide text,
 * with any failure's system reason left in `why`.
 */
#include "cli/win32/console_output.h"

#include <system_error>

#include "platform/win32/win32_text.h"

namespace vexo::cli {
namespace {

std::string SystemReason(DWORD error) {
  std::string text = std::system_category().message(static_cast<int>(error));
  // Trailing line ends, spaces and periods are cut so the reason can sit inside a longer sentence.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that is not
// complete yet.
std::size_t IncompleteTail(const std::string& text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // Example: text ending in E2 82 finds the lead E2 at back 2, length 3 > 2, so 2 bytes are
    // held; a complete E2 82 AC gives length 3, not above 3, so 0.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // An empty string, or a run of continuation bytes with no lead byte found, holds nothing back.
  return 0;
}

}  // namespace

ConsoleOutput::ConsoleOutput(DWORD standardHandle)
    : handle_(GetStdHandle(standardHandle)), console_(IsConsole(standardHandle)) {}

bool ConsoleOutput::Send(const char* bytes, std::size_t size, std::string& why) {
  if (!console_) {
    while (size > 0) {
      DWORD written = 0;
      // A short write moves on by what was written, at most 64 KiB per call; a call that writes
      // nothing fails instead of looping forever.
      const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
      if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
        why = SystemReason(GetLastError());
        return false;
      }
      bytes += written;
      size -= written;
    }
    return true;
  }
  pending_.append(bytes, size);
  // Only the complete prefix is converted; the incomplete tail stays in pending_ for the next
  // Send.
  const std::size_t tail = IncompleteTail(pending_);
  const std::string whole = pending_.substr(0, pending_.size() - tail);
  pending_.erase(0, pending_.size() - tail);
  return SendWide(whole, why);
}

bool ConsoleOutput::SendWide(const std::string& text, std::string& why) {
  const std::wstring wide = WideFromUtf8(text);
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x4000 ? 0x4000 : static_cast<DWORD>(left);
    if (!WriteConsoleW(handle_, at, chunk, &written, nullptr) || written == 0) {
      why = SystemReason(GetLastError());
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
}

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

int ConsoleColumns(DWORD standardHandle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(standardHandle), &info)) return 0;
  // Right and Left are both inclusive, so a window from 0 to 119 is 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string OpenFailure(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemReason(GetLastError());
  CloseHandle(file);
  return {};
}

}  // namespace vexo::cli
