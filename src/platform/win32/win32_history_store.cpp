#include "platform/win32/win32_history_store.h"

#include <windows.h>

#include <system_error>

#include "app/history_line.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

constexpr const wchar_t* kFileName = L"history.jsonl";
constexpr const wchar_t* kEarlierName = L"history.jsonl.1";
constexpr const wchar_t* kLockName = L"history.jsonl.lock";

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (IsValid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Opens a plain disk file at `path`, never through a reparse point and
// never a pipe or a device; an invalid handle for anything else.
HANDLE OpenPlainFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  HANDLE handle = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool LockWhole(HANDLE handle, DWORD flags) {
  OVERLAPPED at{};
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

bool WriteLine(HANDLE file, std::string line, LARGE_INTEGER end) {
  // A line that an earlier writer left without its end (it was killed in
  // the middle) is ended, so that this record stays a line of its own.
  if (end.QuadPart > 0) {
    OVERLAPPED lastAt{};
    const LARGE_INTEGER last{.QuadPart = end.QuadPart - 1};
    lastAt.Offset = last.LowPart;
    lastAt.OffsetHigh = static_cast<DWORD>(last.HighPart);
    char byte = '\n';
    DWORD got = 0;
    if (::ReadFile(file, &byte, 1, &got, &lastAt) && got == 1 && byte != '\n') {
      line.insert(line.begin(), '\n');
    }
  }
  OVERLAPPED at{};
  at.Offset = end.LowPart;
  at.OffsetHigh = static_cast<DWORD>(end.HighPart);
  DWORD written = 0;
  if (WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &at) &&
      written == line.size()) {
    return FlushFileBuffers(file) != 0;
  }
  // No half record stays for the next line to run into.
  if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  return false;
}

bool ReadWhole(const std::filesystem::path& path, std::string& bytes, std::string& problem) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // none yet
  const Handle file(OpenPlainFile(path, GENERIC_READ, OPEN_EXISTING));
  if (!file.IsValid()) {
    problem = Utf8FromWide(path.wstring()) + " is not a regular file; it was not read";
    return false;
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      problem = Utf8FromWide(path.wstring()) + " could not be read";
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

}  // namespace

bool Win32HistoryStore::Append(const UpdateRecord& record) {
  const std::string line = EncodeHistoryLine(record) + "\n";
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return false;
  const Handle lock(OpenPlainFile(folder_ / kLockName, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
  if (!lock.IsValid() || !LockWhole(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK)) return false;
  const std::filesystem::path file = folder_ / kFileName;
  auto open = [&] { return OpenPlainFile(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); };
  LARGE_INTEGER size{};
  {
    const Handle current(open());
    if (!current.IsValid() || !GetFileSizeEx(current.Get(), &size)) return false;
    if (size.QuadPart == 0 ||
        static_cast<std::uint64_t>(size.QuadPart) + line.size() <= kWin32HistoryRotateBytes) {
      return WriteLine(current.Get(), line, size);
    }
  }
  // Closed first: the file is renamed while no handle of this process holds it.
  if (!MoveFileExW(file.c_str(), (folder_ / kEarlierName).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return false;
  }
  const Handle fresh(open());
  size.QuadPart = 0;
  return fresh.IsValid() && WriteLine(fresh.Get(), line, size);
}

bool Win32HistoryStore::ReadAll(std::string& bytes, std::string& problem) {
  bytes.clear();
  const Handle lock(OpenPlainFile(folder_ / kLockName, GENERIC_READ, OPEN_EXISTING));
  if (lock.IsValid()) LockWhole(lock.Get(), 0);  // shared: no append meanwhile
  return ReadWhole(folder_ / kEarlierName, bytes, problem) &&
         ReadWhole(folder_ / kFileName, bytes, problem);
}

std::string Win32HistoryStore::Location() const {
  return Utf8FromWide((folder_ / kFileName).wstring());
}

std::optional<std::filesystem::path> Win32HistoryFolder() {
  wchar_t value[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  const std::filesystem::path folder(std::wstring(value, length));
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"VEXO Updater";
}

}  // namespace vexo
