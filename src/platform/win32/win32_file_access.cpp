#include "platform/win32/win32_file_access.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

namespace vexo {
namespace {

constexpr int kNameAttempts = 16;

// An open handle, closed with the object.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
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
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      OVERLAPPED at{};
      const auto position = static_cast<std::uint64_t>(offset) + done;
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

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (handle_.Valid() && done < bytes.size()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(handle_.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        return false;
      }
      done += written;
    }
    return handle_.Valid();
  }
  bool Commit() override {
    if (!handle_.Valid()) return false;
    const bool ended = SetEndOfFile(handle_.Get()) != 0;
    const bool flushed = FlushFileBuffers(handle_.Get()) != 0;
    return handle_.Close() && ended && flushed;
  }

 private:
  Handle handle_;
};

std::wstring RandomSuffix() {
  static std::random_device source;
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring suffix;
  for (int i = 0; i < 12; ++i) suffix += kHex[source() % 16];
  return suffix;
}

}  // namespace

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

ExistingFile Win32FileAccess::Probe(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ExistingFile::kNone
                                                                          : ExistingFile::kNotWritable;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return ExistingFile::kNotWritable;
  }
  return ExistingFile::kWritable;
}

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

bool Win32FileAccess::ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void Win32FileAccess::Remove(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace vexo
