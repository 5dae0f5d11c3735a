/*
 * Provides the history folder's file operations on Windows. Win32HistoryFiles makes the folder
 * when asked and hands out a Win32OpenedFolder, which locks, measures, reads, appends to, renames
 * and removes the files named in it. Every file this code opens goes through OpenPlainFile, which
 * turns away links, directories and files that are not on disk. Each failure fills `problem` with
 * the path in UTF-8 and the system's reason. Append writes at the size found when the file was
 * opened, flushes it, and on a failed write cuts the file back to that size.
 */
#include "platform/win32/win32_history_store.h"

#include <windows.h>

#include <system_error>

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

// Owns one handle and closes it on destruction or on Reset; both INVALID_HANDLE_VALUE and null
// count as holding nothing.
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
  void Reset(HANDLE handle) {
    if (IsValid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

std::string Shown(const std::filesystem::path& path) { return Utf8FromWide(path.wstring()); }

// Opens a plain disk file at `path`, never through a reparse point and
// never a pipe or a device; an invalid handle for anything else, with the
// reason in `problem` (left empty for a file that is missing when
// `disposition` is OPEN_EXISTING).
HANDLE OpenPlainFile(const std::filesystem::path& path, DWORD access, DWORD disposition,
                     std::string& problem) {
  // Sharing read, write and delete lets others keep the file open and lets it be renamed or
  // removed while it is open. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its
  // target, so the attribute check below sees the link.
  HANDLE handle = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // A missing file under OPEN_EXISTING is not an error: an invalid handle with `problem` still
    // empty tells the caller there is nothing yet.
    if (!(missing && disposition == OPEN_EXISTING)) {
      problem = Shown(path) + " could not be opened: " + SystemErrorText(error);
    }
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    // `info` stays zeroed when GetFileInformationByHandle fails, so that case is reported, like a
    // pipe or a directory, as not a regular file.
    problem = Shown(path) + ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                 ? " is a link; it is neither followed nor written"
                                 : " is not a regular file; it is neither read nor written");
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Splits a 64-bit offset into the OVERLAPPED halves so that the read or write happens at that
// position rather than at the file pointer; 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

class Win32OpenedFolder final : public HistoryFolder {
 public:
  explicit Win32OpenedFolder(const std::filesystem::path& path) : path_(path) {}

  Lock TryLock(const std::string& name, bool exclusive, std::string& problem) override {
    const std::filesystem::path path = PathOf(name);
    // The lock file is opened only on the first call and its handle is kept in lock_, so later
    // calls lock that same handle whatever `name` or `exclusive` they pass. A shared request never
    // creates the file: when it is missing the answer is kFailed with `problem` empty.
    if (!lock_.IsValid()) {
      lock_.Reset(OpenPlainFile(path, exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                exclusive ? OPEN_ALWAYS : OPEN_EXISTING, problem));
      if (!lock_.IsValid()) return Lock::kFailed;
    }
    OVERLAPPED at{};
    // MAXDWORD in both length halves covers the whole file. Failing immediately means a held lock
    // returns at once instead of waiting.
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(lock_.Get(), flags, 0, MAXDWORD, MAXDWORD, &at) != 0) return Lock::kTaken;
    const DWORD error = GetLastError();
    // Both codes mean another holder has the range, which is busy rather than a failure.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Lock::kBusy;
    problem = Shown(path) + " could not be locked: " + SystemErrorText(error);
    return Lock::kFailed;
  }

  bool Measure(const std::string& name, std::uint64_t& size, bool& endsLine,
               std::string& problem) override {
    // OpenForAppend creates a missing file, so measuring one leaves an empty file and size 0.
    const Handle file(OpenForAppend(name, size, problem));
    if (!file.IsValid()) return false;
    endsLine = true;
    if (size > 0) {
      OVERLAPPED lastAt = At(size - 1);
      char byte = '\n';
      DWORD got = 0;
      // Reads the last byte at offset size - 1, so a 10-byte file reads byte 9. A failed or short
      // read leaves endsLine true.
      endsLine = !::ReadFile(file.Get(), &byte, 1, &got, &lastAt) || got != 1 || byte == '\n';
    }
    return true;
  }

  bool Read(const std::string& name, std::string& bytes, std::string& problem) override {
    const std::filesystem::path path = PathOf(name);
    const Handle file(OpenPlainFile(path, GENERIC_READ, OPEN_EXISTING, problem));
    // A missing file reads as empty and succeeds. `bytes` is appended to, never cleared.
    if (!file.IsValid()) return problem.empty();  // none yet
    // Reads in 64 KiB pieces until ReadFile reports zero bytes at the end of the file.
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
        problem = Shown(path) + " could not be read: " + SystemErrorText(GetLastError());
        return false;
      }
      if (got == 0) return true;
      bytes.append(buffer, got);
    }
  }

  bool Append(const std::string& name, const std::string& bytes, std::string& problem) override {
    std::uint64_t end = 0;
    const Handle file(OpenForAppend(name, end, problem));
    if (!file.IsValid()) return false;
    const std::string shown = Shown(PathOf(name));
    OVERLAPPED at = At(end);
    DWORD written = 0;
    // The write counts as done only when every byte was written.
    if (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) &&
        written == bytes.size()) {
      // The flush puts the data on the disk before success is reported.
      if (FlushFileBuffers(file.Get()) != 0) return true;
      problem = shown + " could not be flushed to the disk: " + SystemErrorText(GetLastError());
      return false;
    }
    const DWORD error = GetLastError();
    // A short write that sets no error code is reported as a full disk.
    problem = shown + " could not be written: " +
              SystemErrorText(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
    // No half record stays for the next line to run into.
    const LARGE_INTEGER start{.QuadPart = static_cast<LONGLONG>(end)};
    // Truncating at `end` drops the partial bytes. A failure here goes unreported, because
    // `problem` already describes the write.
    if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) SetEndOfFile(file.Get());
    return false;
  }

  // Renamed while no handle of this process holds the file.
  bool Rename(const std::string& from, const std::string& to, std::string& problem) override {
    if (!MoveFileExW(PathOf(from).c_str(), PathOf(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      problem = Shown(PathOf(from)) + " could not be renamed to " + to + ": " +
                SystemErrorText(GetLastError());
      return false;
    }
    return true;
  }

  bool Remove(const std::string& name, std::string& problem) override {
    // A file that is already gone counts as removed.
    if (!DeleteFileW(PathOf(name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      problem = Shown(PathOf(name)) + " could not be removed: " + SystemErrorText(GetLastError());
      return false;
    }
    return true;
  }

 private:
  std::filesystem::path PathOf(const std::string& name) const {
    return path_ / WideFromUtf8(name);
  }
  // The file `name`, made when missing, open to read and write, and its size.
  HANDLE OpenForAppend(const std::string& name, std::uint64_t& size, std::string& problem) {
    const std::filesystem::path path = PathOf(name);
    HANDLE file = OpenPlainFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, problem);
    if (file == INVALID_HANDLE_VALUE) return file;
    LARGE_INTEGER bytes{};
    // The raw handle is closed here because it is not yet in a Handle.
    if (!GetFileSizeEx(file, &bytes)) {
      problem = Shown(path) + " could not be examined: " + SystemErrorText(GetLastError());
      CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return file;
  }

  const std::filesystem::path& path_;
  Handle lock_;
};

class Win32HistoryFiles final : public HistoryFiles {
 public:
  explicit Win32HistoryFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The folder is made, with any missing one above it, before a change; a
  // read finds its files missing when it is.
  std::unique_ptr<HistoryFolder> OpenFolder(bool create, std::string& problem) override {
    std::error_code error;
    // Directories are made only when `create` is set; otherwise `error` stays clear and the folder
    // is handed out whether it exists or not.
    if (create) std::filesystem::create_directories(folder_, error);
    if (error) {
      problem = "the folder " + Shown(folder_) + " could not be made: " + error.message();
      return nullptr;
    }
    return std::make_unique<Win32OpenedFolder>(folder_);
  }
  std::string PathOf(const std::string& name) const override {
    return Shown(folder_ / WideFromUtf8(name));
  }
  // GetTickCount64 counts milliseconds since the system started, so changes to the wall clock do
  // not move it.
  std::uint64_t NowMs() const override { return GetTickCount64(); }
  void Pause(std::uint32_t ms) override { Sleep(ms); }

 private:
  std::filesystem::path folder_;
};

}  // namespace

Win32HistoryStore::Win32HistoryStore(std::filesystem::path folder, HistoryLockWait lockWait)
    : HistoryFileStore(std::make_unique<Win32HistoryFiles>(std::move(folder)),
                       std::move(lockWait)) {}

std::optional<std::filesystem::path> Win32HistoryFolder() {
  wchar_t value[MAX_PATH + 1];
  // The length excludes the terminator on success. When the buffer is too small it is the needed
  // size including the terminator, so a value above MAX_PATH means the value did not fit, and 0
  // means the variable is not set.
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  const std::filesystem::path folder(std::wstring(value, length));
  // A relative value would put the history under the current directory, so it is refused.
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"VEXO Updater";
}

}  // namespace vexo
