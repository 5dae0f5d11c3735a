#include "platform/win32/win32_history_store.h"

#include <windows.h>

#include <system_error>

#include "history/history_line.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

constexpr const wchar_t* kFileName = L"history.jsonl";
constexpr const wchar_t* kEarlierName = L"history.jsonl.1";
constexpr const wchar_t* kLockName = L"history.jsonl.lock";
constexpr const wchar_t* kClearedName = L"history.jsonl.cleared";
constexpr const wchar_t* kClearingName = L"history.jsonl.cleared.new";
constexpr DWORD kLockPollMs = 10;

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

std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason =
      length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.')) {
    reason.pop_back();
  }
  return Utf8FromWide(reason);
}

std::string Shown(const std::filesystem::path& path) { return Utf8FromWide(path.wstring()); }

// Opens a plain disk file at `path`, never through a reparse point and
// never a pipe or a device; an invalid handle for anything else, with the
// reason in `problem` (left empty for a file that is missing when
// `disposition` is OPEN_EXISTING).
HANDLE OpenPlainFile(const std::filesystem::path& path, DWORD access, DWORD disposition,
                     std::string& problem) {
  HANDLE handle = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!(missing && disposition == OPEN_EXISTING)) {
      problem = Shown(path) + " could not be opened: " + SystemReason(error);
    }
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    problem = Shown(path) + ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                 ? " is a link; it is neither followed nor written"
                                 : " is not a regular file; it is neither read nor written");
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Takes the lock as `wait` allows: tried at once, then every 10 ms until
// the limit, unless `wait.stop` says to give up.
bool LockWhole(HANDLE handle, DWORD flags, const HistoryLockWait& wait,
               const std::filesystem::path& path, std::string& problem) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      problem = Shown(path) + " could not be locked: " + SystemReason(error);
      return false;
    }
    if (wait.stop && wait.stop()) {
      problem = "interrupted while another process held " + Shown(path);
      return false;
    }
    if (GetTickCount64() - start >= wait.limitMs) {
      problem = "another process held " + Shown(path) + " for longer than " +
                std::to_string(wait.limitMs) + " ms";
      return false;
    }
    Sleep(kLockPollMs);
  }
}

bool WriteLine(HANDLE file, std::string line, LARGE_INTEGER end, std::string& problem,
               const std::filesystem::path& path) {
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
    if (FlushFileBuffers(file) != 0) return true;
    problem = Shown(path) + " could not be flushed to the disk: " + SystemReason(GetLastError());
    return false;
  }
  const DWORD error = GetLastError();
  problem = Shown(path) + " could not be written: " +
            SystemReason(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  // No half record stays for the next line to run into.
  if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  return false;
}

bool ReadWhole(const std::filesystem::path& path, std::string& bytes, std::string& problem) {
  const Handle file(OpenPlainFile(path, GENERIC_READ, OPEN_EXISTING, problem));
  if (!file.IsValid()) return problem.empty();  // none yet
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      problem = Shown(path) + " could not be read: " + SystemReason(GetLastError());
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

bool MakeFolder(const std::filesystem::path& folder, std::string& problem) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  problem = "the folder " + Shown(folder) + " could not be made: " + error.message();
  return false;
}

}  // namespace

bool Win32HistoryStore::AppendRecord(const UpdateRecord& record, std::string& problem) {
  problem.clear();
  const std::string line = EncodeHistoryLine(record) + "\n";
  if (!MakeFolder(folder_, problem)) return false;
  const Handle lock(
      OpenPlainFile(folder_ / kLockName, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, problem));
  if (!lock.IsValid() ||
      !LockWhole(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK, lockWait_, folder_ / kLockName, problem)) {
    return false;
  }
  const std::filesystem::path file = folder_ / kFileName;
  auto open = [&] {
    return OpenPlainFile(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, problem);
  };
  LARGE_INTEGER size{};
  {
    const Handle current(open());
    if (!current.IsValid()) return false;
    if (!GetFileSizeEx(current.Get(), &size)) {
      problem = Shown(file) + " could not be examined: " + SystemReason(GetLastError());
      return false;
    }
    if (size.QuadPart == 0 ||
        static_cast<std::uint64_t>(size.QuadPart) + line.size() <= kWin32HistoryRotateBytes) {
      return WriteLine(current.Get(), line, size, problem, file);
    }
  }
  // Closed first: the file is renamed while no handle of this process holds it.
  if (!MoveFileExW(file.c_str(), (folder_ / kEarlierName).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    problem = Shown(file) + " could not be renamed: " + SystemReason(GetLastError());
    return false;
  }
  const Handle fresh(open());
  size.QuadPart = 0;
  return fresh.IsValid() && WriteLine(fresh.Get(), line, size, problem, file);
}

bool Win32HistoryStore::ReadAll(std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  // Without the lock (an append that holds it too long) the files are read
  // as they are: records are written whole, a line cut short is skipped.
  std::string lockProblem;
  const Handle lock(OpenPlainFile(folder_ / kLockName, GENERIC_READ, OPEN_EXISTING, lockProblem));
  if (lock.IsValid()) LockWhole(lock.Get(), 0, lockWait_, folder_ / kLockName, lockProblem);
  return ReadWhole(folder_ / kEarlierName, bytes, problem) &&
         ReadWhole(folder_ / kFileName, bytes, problem);
}

bool Win32HistoryStore::Clear(std::string& cleared, std::string& problem) {
  cleared.clear();
  problem.clear();
  if (!MakeFolder(folder_, problem)) return false;
  const Handle lock(
      OpenPlainFile(folder_ / kLockName, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, problem));
  if (!lock.IsValid() ||
      !LockWhole(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK, lockWait_, folder_ / kLockName, problem)) {
    return false;
  }
  if (!ReadWhole(folder_ / kEarlierName, cleared, problem) ||
      !ReadWhole(folder_ / kFileName, cleared, problem)) {
    return false;
  }
  if (cleared.empty()) return true;
  const std::filesystem::path staged = folder_ / kClearingName;
  {
    const Handle copy(OpenPlainFile(staged, GENERIC_WRITE, CREATE_ALWAYS, problem));
    if (!copy.IsValid()) return false;
    LARGE_INTEGER start{};
    if (!WriteLine(copy.Get(), cleared, start, problem, folder_ / kClearedName)) {
      DeleteFileW(staged.c_str());
      return false;
    }
  }
  if (!MoveFileExW(staged.c_str(), (folder_ / kClearedName).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = Shown(folder_ / kClearedName) + " could not be made: " +
              SystemReason(GetLastError());
    DeleteFileW(staged.c_str());
    return false;
  }
  for (const wchar_t* name : {kEarlierName, kFileName}) {
    if (!DeleteFileW((folder_ / name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      problem = Shown(folder_ / name) + " could not be removed: " + SystemReason(GetLastError());
      return false;
    }
  }
  return true;
}

std::string Win32HistoryStore::Location() const { return Shown(folder_ / kFileName); }

std::string Win32HistoryStore::ClearedLocation() const { return Shown(folder_ / kClearedName); }

std::optional<std::filesystem::path> Win32HistoryFolder() {
  wchar_t value[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  const std::filesystem::path folder(std::wstring(value, length));
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"VEXO Updater";
}

}  // namespace vexo
