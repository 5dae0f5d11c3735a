#include "platform/linux/file_marker_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "image/text_format.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/random_suffix.h"

namespace vexo {
namespace {

constexpr const char* kRootKeyFolder = "HKEY_LOCAL_MACHINE";
// Every user that may write the key may read the value.
constexpr mode_t kValueMode = 0644;
// How many random names a new value file tries before the write gives up.
constexpr int kNameAttempts = 32;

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

// A new file of its own in the key folder, named after the value with a
// random part: created with O_EXCL, so nothing that lies there (a link, a
// pipe) is ever opened. Answers its name, or nothing.
std::optional<std::string> CreateValueFile(int folder, const std::string& valueName,
                                           FileDescriptor& file) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = "." + valueName + RandomSuffix();
    file = FileDescriptor(openat(folder, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                 kValueMode));
    if (file.IsValid()) return name;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool WriteValue(int fd, std::uint32_t value) {
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  // The umask must not keep other users from reading the value.
  return fchmod(fd, kValueMode) == 0 &&
         write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         fsync(fd) == 0;
}

}  // namespace

// The value goes to a new file that is renamed over the value's name: a
// reader sees the earlier 4 bytes or the new ones, never a part; whatever lay
// under the name (another user's value file, a link, a pipe) is replaced
// without being opened; and only the key folder's permissions decide who may
// write, so every user the set-up admits can.
bool FileMarkerStore::SetValue(const std::string& keyPath, const std::string& valueName,
                               std::uint32_t value) {
  const std::optional<std::vector<std::string>> components = SplitKeyPath(keyPath);
  if (!components || !IsPlainName(valueName)) return false;
  const FileDescriptor folder = OpenKeyFolder(root_, *components);
  if (!folder.IsValid()) return false;
  FileDescriptor file;
  const std::optional<std::string> staged = CreateValueFile(folder.Get(), valueName, file);
  if (!staged) return false;
  const bool written = WriteValue(file.Get(), value) && file.Close();
  if (written && renameat(folder.Get(), staged->c_str(), folder.Get(), valueName.c_str()) == 0) {
    fsync(folder.Get());
    return true;
  }
  unlinkat(folder.Get(), staged->c_str(), 0);
  return false;
}

}  // namespace vexo
