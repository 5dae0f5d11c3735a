#include "platform/linux/file_history_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/history_line.h"
#include "platform/linux/file_descriptor.h"

namespace vexo {
namespace {

constexpr const char* kFileName = "history.jsonl";
constexpr const char* kEarlierName = "history.jsonl.1";
constexpr const char* kLockName = "history.jsonl.lock";

// Creates `folder` and the missing folders above it, for the owner alone.
bool MakeFolders(const std::filesystem::path& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolders(folder.parent_path())) {
    return false;
  }
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Opens a regular file at `path` without following a link or waiting on a
// pipe; an invalid descriptor for anything else.
FileDescriptor OpenRegular(const std::filesystem::path& path, int flags) {
  FileDescriptor fd(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat status {};
  if (!fd.IsValid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return FileDescriptor();
  }
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadWhole(const std::filesystem::path& path, std::string& bytes, std::string& problem) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  const FileDescriptor fd = OpenRegular(path, O_RDONLY);
  if (!fd.IsValid()) {
    problem = path.string() + " is not a regular file; it was not read";
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = path.string() + " could not be read: " + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool FileHistoryStore::Append(const UpdateRecord& record) {
  return AppendLine(EncodeHistoryLine(record) + "\n");
}

bool FileHistoryStore::AppendLine(const std::string& line) {
  if (!MakeFolders(folder_)) return false;
  const FileDescriptor lock = OpenRegular(folder_ / kLockName, O_RDWR | O_CREAT);
  if (!lock.IsValid()) return false;
  while (flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  const std::filesystem::path file = folder_ / kFileName;
  FileDescriptor fd = OpenRegular(file, O_RDWR | O_APPEND | O_CREAT);
  struct stat status {};
  if (!fd.IsValid() || fstat(fd.Get(), &status) != 0) return false;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > 0 && size + line.size() > kHistoryRotateBytes) {
    fd.Close();
    // The earlier file's name is replaced, whatever is there, never followed.
    if (rename(file.c_str(), (folder_ / kEarlierName).c_str()) != 0) return false;
    fd = OpenRegular(file, O_RDWR | O_APPEND | O_CREAT);
    if (!fd.IsValid() || fstat(fd.Get(), &status) != 0) return false;
  }
  // A line that an earlier writer left without its end (it was killed in
  // the middle) is ended, so that this record stays a line of its own.
  std::string bytes = line;
  char last = '\n';
  if (status.st_size > 0 && pread(fd.Get(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
    bytes.insert(bytes.begin(), '\n');
  }
  if (!WriteAll(fd.Get(), bytes)) {
    // No half record stays for the next line to run into.
    if (ftruncate(fd.Get(), status.st_size) != 0) return false;
    return false;
  }
  return fsync(fd.Get()) == 0;
}

bool FileHistoryStore::ReadAll(std::string& bytes, std::string& problem) {
  bytes.clear();
  // Without the lock (a folder this user may not write) the files are read
  // as they are.
  const FileDescriptor lock = OpenRegular(folder_ / kLockName, O_RDONLY);
  if (lock.IsValid()) {
    while (flock(lock.Get(), LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  return ReadWhole(folder_ / kEarlierName, bytes, problem) &&
         ReadWhole(folder_ / kFileName, bytes, problem);
}

std::optional<std::filesystem::path> LinuxHistoryFolder(
    const std::function<const char*(const char*)>& environment) {
  const auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = environment(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
  };
  if (const auto state = absolute("XDG_STATE_HOME")) return *state / "vexo-updater";
  std::optional<std::filesystem::path> home = absolute("HOME");
  if (!home) {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
      return std::nullopt;
    }
    home = std::filesystem::path(entry->pw_dir);
  }
  return *home / ".local" / "state" / "vexo-updater";
}

}  // namespace vexo
