/*
 * Opens, creates and replaces files for the image code on Windows, and makes private work folders.
 * Readers and writers wrap a Handle that closes with them. New content goes to a ".part" file
 * beside the target (CreateBeside), which Commit ends and flushes before ReplaceWith or PlaceNew
 * moves it into place. CheckTarget classifies a destination before anything is written. Work
 * folders carry a lock file held open for the folder's life, so RemoveAbandonedWorkFolders deletes
 * only folders whose maker has gone.
 */
#include "platform/win32/win32_file_access.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/win32_file_permissions.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

// Shared by probe files, ".part" files and work folders; each attempt draws a fresh 12-digit
// suffix, and only a name clash leads to another attempt.
constexpr int kNameAttempts = 16;

// An open handle, closed with the object.
class Handle {
 public:
  // Takes ownership of a CreateFileW result, whose failure value is INVALID_HANDLE_VALUE, not
  // null, so that value marks an empty Handle.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Marks the handle invalid after the first call, so the destructor after an explicit Close does
  // nothing. It answers true for a handle already closed, so Commit's result reflects only the
  // CloseHandle it makes itself.
  bool Close() {
    if (!Valid()) return true;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// A file on a disk, not a folder (CreateFileW refuses folders without
// FILE_FLAG_BACKUP_SEMANTICS), a pipe, a console or a device.
bool IsDiskFile(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE handle, std::int64_t size) : handle_(handle), size_(size) {}
  std::int64_t Size() const override { return size_; }
  // Reads in chunks of at most 1 MiB, as ReadFile takes a DWORD count. Each chunk names its own
  // absolute offset through OVERLAPPED, so the file pointer is not relied on. Stops at end of file
  // (read == 0) or on an error and returns the bytes read so far, which may be fewer than the span
  // holds.
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      OVERLAPPED at{};
      const auto position = static_cast<std::uint64_t>(offset) + done;
      // The 64-bit position splits into two DWORDs: position 0x100000010 gives Offset 0x10 and
      // OffsetHigh 1.
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1u << 20));
      DWORD read = 0;
      if (!ReadFile(handle_.Get(), into.data() + done, chunk, &read, &at) || read == 0) break;
      done += read;
    }
    return done;
  }

 private:
  Handle handle_;
  std::int64_t size_;
};

std::string SystemReason(DWORD error) { return SystemErrorText(error); }

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  // Writes in 1 MiB chunks from the file's current position. After Commit has closed the handle,
  // it returns false without setting a problem text.
  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (handle_.Valid() && done < bytes.size()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(handle_.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        const DWORD error = GetLastError();
        // A write that moves no bytes but leaves no error code is reported as a full disk.
        problem_ = SystemReason(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
        return false;
      }
      done += written;
    }
    return handle_.Valid();
  }
  // Truncates at the current position, so an existing file that was longer than the new content
  // loses its old tail, then flushes to disk. problem_ keeps the first failure's text. The handle
  // is closed whatever happens, so Commit happens once and later Writes fail.
  bool Commit() override {
    if (!handle_.Valid()) return false;
    const bool ended = SetEndOfFile(handle_.Get()) != 0;
    if (!ended) problem_ = SystemReason(GetLastError());
    const bool flushed = FlushFileBuffers(handle_.Get()) != 0;
    if (!flushed && problem_.empty()) problem_ = SystemReason(GetLastError());
    return handle_.Close() && ended && flushed;
  }
  std::string Problem() const override { return problem_; }

 private:
  Handle handle_;
  std::string problem_;
};

// Twelve lowercase hex digits, each from one draw of the shared static generator taken modulo 16.
std::wstring RandomSuffix() {
  static std::random_device source;
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring suffix;
  for (int i = 0; i < 12; ++i) suffix += kHex[source() % 16];
  return suffix;
}

// Work folders: the prefix, then RandomSuffix(), with the lock file in
// them. The lock file is open without delete sharing for as long as its
// maker lives, so that deleting it succeeds only once the maker is gone.
constexpr const wchar_t* kWorkFolderPrefix = L".vexo-fwtool-work.";
// The lock file's name, which EmptyFolder skips while the folder is in use.
constexpr const wchar_t* kLockName = L".lock";

// Deletes the files directly in `folder`, but `keep`.
void EmptyFolder(const std::filesystem::path& folder, const wchar_t* keep) {
  // Only the top level is emptied: subfolders are skipped, not entered, and failed deletions are
  // passed over.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (keep != nullptr && name == keep))
      continue;
    DeleteFileW((folder / name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class Win32WorkFolder final : public WorkFolder {
 public:
  Win32WorkFolder(std::filesystem::path path, HANDLE lock) : path_(std::move(path)), lock_(lock) {}
  // The order matters. Other files go first, while the lock still holds the folder. The lock
  // handle is closed before its file is deleted, because it was opened without delete sharing. The
  // folder can be removed only once it is empty.
  ~Win32WorkFolder() override {
    EmptyFolder(path_, kLockName);
    lock_.Close();
    DeleteFileW((path_ / kLockName).c_str());
    RemoveDirectoryW(path_.c_str());
  }
  const std::filesystem::path& Path() const override { return path_; }

 private:
  std::filesystem::path path_;
  Handle lock_;
};

// Whether this user may create a file in `folder`: the one sure test is
// creating one, which goes again when it is closed.
bool MayWriteIn(const std::filesystem::path& folder, std::string& reason) {
  // A missing path or a plain file is refused before any probe is made, with the system's text for
  // that error.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = SystemReason(GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    reason = SystemReason(ERROR_DIRECTORY);
    return false;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path probe = folder / (L".vexo-fwtool-probe." + RandomSuffix());
    // CREATE_NEW fails on an existing name rather than opening another's file, and
    // FILE_FLAG_DELETE_ON_CLOSE has the system remove the probe when its handle closes.
    HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return true;
    }
    const DWORD error = GetLastError();
    // Any error other than a name clash, such as access denied, is the answer at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      reason = SystemReason(error);
      return false;
    }
  }
  // Reached only after kNameAttempts clashes in a row.
  reason = SystemReason(ERROR_FILE_EXISTS);
  return false;
}

}  // namespace

// Read and write sharing lets a file that another program has open still be read. The size is
// taken once here and does not follow later growth.
std::unique_ptr<ReadableFile> Win32FileAccess::OpenRegularFile(const std::filesystem::path& path) {
  if (path.empty()) return nullptr;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // The check is made on what was opened.
  LARGE_INTEGER size{};
  if (!IsDiskFile(handle) || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32ReadableFile>(handle, size.QuadPart);
}

// A lookup error other than not-found counts as not writable, so a path that cannot be examined is
// never reported as absent.
ExistingFile Win32FileAccess::Probe(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ExistingFile::kNone
                                                                          : ExistingFile::kNotWritable;
  }
  // Folders and files marked read-only are not writable; every other existing file is.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return ExistingFile::kNotWritable;
  }
  return ExistingFile::kWritable;
}

// Names the new file "<final path>.<12 hex>.part", such as "image.bin.3f09a1c4b7de.part", in the
// target's own folder so the later move stays on one volume. CREATE_NEW with no sharing means an
// existing file is never opened or truncated. `created` is set only on success.
std::unique_ptr<WritableFile> Win32FileAccess::CreateBeside(const std::filesystem::path& finalPath,
                                                            std::filesystem::path& created) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = finalPath;
    candidate += L"." + RandomSuffix() + L".part";
    HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      created = candidate;
      return std::make_unique<Win32WritableFile>(handle);
    }
    // Only a name that is taken is worth another try.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

// Only read sharing is given, so another writer blocks the open. Nothing is truncated here; the
// file keeps its length until Commit sets its end.
std::unique_ptr<WritableFile> Win32FileAccess::OpenExistingForWriting(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32WritableFile>(handle);
}

// The replaced file's permissions (its access list, and its owner and group
// where this process may give them) and its attributes go to the file that
// takes its place, as the Linux edition keeps a file's mode and owner.
bool Win32FileAccess::ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) {
  // When `to` is missing, a folder or a link, nothing is carried over and the move alone decides
  // the result.
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    // The attributes first: the access list given may not let this user
    // change them.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Only the hidden, system, archive and not-indexed bits carry over: a target with
    // HIDDEN|ARCHIVE|READONLY gives the new file HIDDEN|ARCHIVE. With none of them set,
    // FILE_ATTRIBUTE_NORMAL clears whatever the new file had.
    if (!SetFileAttributesW(from.c_str(), (attributes & kKept) != 0 ? attributes & kKept
                                                                     : FILE_ATTRIBUTE_NORMAL) ||
        !TakePermissions(to, from)) {
      return false;
    }
  }
  // REPLACE_EXISTING replaces the old file in one step, and WRITE_THROUGH returns only once the
  // move has reached the disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Its result is ignored, including when the file is already gone.
void Win32FileAccess::Remove(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

// What is there is looked at through a handle that reads nothing (and
// follows a link): a disk file that is not a folder is a file; a console, a
// pipe or a device is not.
TargetCheck Win32FileAccess::CheckTarget(const std::filesystem::path& path) {
  // check.file starts as the given path and check.kind keeps its default on every return below
  // that does not set it.
  TargetCheck check;
  check.file = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link is never written through: it may lead anywhere.
    check.reason = "a symbolic link";
    return check;
  }
  // A missing file in an existing folder is a new target only if the folder takes new files;
  // otherwise the folder counts as unusable, with MayWriteIn's reason.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      check.kind =
          MayWriteIn(path.parent_path(), check.reason) ? TargetKind::kNew : TargetKind::kNoFolder;
      return check;
    }
    check.kind = error == ERROR_PATH_NOT_FOUND ? TargetKind::kNoFolder : TargetKind::kNotAFile;
    check.reason = SystemReason(error);
    return check;
  }
  // FILE_READ_ATTRIBUTES reads no content, and FILE_FLAG_BACKUP_SEMANTICS lets folders open too,
  // so they reach the check below instead of failing here.
  Handle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.Valid()) {
    check.reason = SystemReason(GetLastError());
    return check;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle.Get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle.Get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return check;
  }
  // Resolves the path of what was actually opened and strips the prefix that
  // GetFinalPathNameByHandleW adds. "\\?\C:\img.bin" becomes "C:\img.bin". "\\?\UNC\srv\share\f"
  // becomes "\\srv\share\f", because substr(8) drops the eight characters of "\\?\UNC\". If the
  // result does not fit, check.file keeps the given path.
  wchar_t final[MAX_PATH * 4] = {};
  const DWORD length = GetFinalPathNameByHandleW(handle.Get(), final, MAX_PATH * 4, 0);
  if (length > 0 && length < MAX_PATH * 4) {
    std::wstring resolved(final, length);
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      resolved = L"\\\\" + resolved.substr(8);
    } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
      resolved = resolved.substr(4);
    }
    check.file = resolved;
  }
  handle.Close();
  // The read-only attribute is tested after the handle is closed, from the information read
  // through it.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    check.kind = TargetKind::kReadOnly;
    return check;
  }
  // A write open that truncates nothing tests the access list. Only access denied counts as
  // read-only; other failures, such as a sharing violation, go on to the folder test.
  Handle writable(CreateFileW(check.file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writable.Valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    check.kind = TargetKind::kReadOnly;
    return check;
  }
  writable.Close();
  // The folder must also take new files, as the replacement is created beside the target before it
  // moves over it.
  check.kind = MayWriteIn(check.file.parent_path(), check.reason) ? TargetKind::kRegular
                                                                  : TargetKind::kNoFolder;
  return check;
}

// A name clash tries another suffix, and any other error ends at once. The lock file is created
// new and shared for reading only, so no other process can delete it while it is open. If it
// cannot be made, the empty folder is removed again.
std::unique_ptr<WorkFolder> Win32FileAccess::CreateWorkFolder(const std::filesystem::path& folder,
                                                              std::string& reason) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path path = folder / (kWorkFolderPrefix + RandomSuffix());
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      reason = SystemReason(error);
      return nullptr;
    }
    HANDLE lock = CreateFileW((path / kLockName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
      reason = SystemReason(GetLastError());
      RemoveDirectoryW(path.c_str());
      return nullptr;
    }
    return std::make_unique<Win32WorkFolder>(path, lock);
  }
  reason = SystemReason(ERROR_ALREADY_EXISTS);
  return nullptr;
}

// Its folder's permissions decide whose work folders this user may remove.
void Win32FileAccess::RemoveAbandonedWorkFolders(const std::filesystem::path& folder) {
  // A folder qualifies only if it is a real folder, not a link, named the prefix plus exactly 12
  // lowercase hex digits. Names are collected first and deleted after the search has closed.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileW((folder / (std::wstring(kWorkFolderPrefix) + L"*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    const std::wstring suffix = name.substr(std::wcslen(kWorkFolderPrefix));
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && suffix.size() == 12 &&
        suffix.find_first_not_of(L"0123456789abcdef") == std::wstring::npos) {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : names) {
    const std::filesystem::path path = folder / name;
    // Deleting the lock file is the test of abandonment. It fails while the maker still holds the
    // file open, and also when there is no lock file; either way that folder is left alone.
    if (!DeleteFileW((path / kLockName).c_str())) continue;
    EmptyFolder(path, nullptr);
    RemoveDirectoryW(path.c_str());
  }
}

// Without MOVEFILE_REPLACE_EXISTING, the move fails if something has appeared at `to` in the
// meantime.
bool Win32FileAccess::PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vexo
