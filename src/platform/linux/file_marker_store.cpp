#include "platform/linux/file_marker_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "image/text_format.h"

namespace vexo {
namespace {

constexpr const char* kRootKeyFolder = "HKEY_LOCAL_MACHINE";

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A name that stays inside its folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<std::vector<std::string>> SplitKeyPath(const std::string& keyPath) {
  std::vector<std::string> components{kRootKeyFolder};
  std::size_t start = 0;
  while (start <= keyPath.size()) {
    const std::size_t end = std::min(keyPath.find('\\', start), keyPath.size());
    std::string component = keyPath.substr(start, end - start);
    if (!IsPlainName(component)) return std::nullopt;
    components.push_back(std::move(component));
    start = end + 1;
  }
  return components;
}

// The entry of the folder that carries `name`, exactly or else without
// regard to letter case.
std::optional<std::string> FindEntry(int folder, const std::string& name) {
  if (faccessat(folder, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int listFd = dup(folder);
  if (listFd < 0) return std::nullopt;
  DIR* list = fdopendir(listFd);
  if (list == nullptr) {
    close(listFd);
    return std::nullopt;
  }
  rewinddir(list);
  std::optional<std::string> found;
  while (const dirent* entry = readdir(list)) {
    if (CompareNoCase(entry->d_name, name) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(list);
  return found;
}

FileDescriptor OpenKeyFolder(const std::filesystem::path& root,
                             const std::vector<std::string>& components) {
  FileDescriptor folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& component : components) {
    if (!folder.IsValid()) break;
    const std::optional<std::string> entry = FindEntry(folder.Get(), component);
    if (!entry) return FileDescriptor(-1);
    folder = FileDescriptor(
        openat(folder.Get(), entry->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

}  // namespace

bool FileMarkerStore::SetValue(const std::string& keyPath, const std::string& valueName,
                               std::uint32_t value) {
  const std::optional<std::vector<std::string>> components = SplitKeyPath(keyPath);
  if (!components || !IsPlainName(valueName)) return false;
  const FileDescriptor folder = OpenKeyFolder(root_, *components);
  if (!folder.IsValid()) return false;
  const FileDescriptor file(
      openat(folder.Get(), valueName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.IsValid()) return false;
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  // One 4-byte write at offset 0 never shows a reader a half-written value.
  const bool written =
      pwrite(file.Get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  return ftruncate(file.Get(), static_cast<off_t>(bytes.size())) == 0 && written;
}

}  // namespace vexo
