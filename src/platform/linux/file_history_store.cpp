#include "platform/linux/file_history_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "history/history_line.h"
#include "platform/linux/file_descriptor.h"

namespace vexo {
namespace {

constexpr const char* kFileName = "history.jsonl";
constexpr const char* kEarlierName = "history.jsonl.1";
constexpr const char* kLockName = "history.jsonl.lock";
constexpr const char* kClearedName = "history.jsonl.cleared";
constexpr const char* kClearingName = "history.jsonl.cleared.new";
constexpr long kLockPollNs = 10'000'000;

std::string Why(int error) { return std::strerror(error); }

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a folder or file that was opened is not this user's own, closed to
// others; empty when it is. Folders are closed to every other user, files
// to their writes.
std::string Untrusted(const struct stat& status, bool folder) {
  if (status.st_uid != geteuid()) {
    return "belongs to another user (uid " + std::to_string(status.st_uid) +
           "); the history is kept only in this user's own files";
  }
  const mode_t open = folder ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
  if ((status.st_mode & open) != 0) {
    return std::string("is open to other users (mode ") + ModeText(status.st_mode) +
           "); the history is kept only where no one else may " +
           (folder ? "enter" : "write");
  }
  return {};
}

// Opens `folder` one component at a time from the root. A link is never
// followed at the folder's own name, and above it only when root or this
// user made it (one that another user planted in a shared folder is
// refused). Missing folders are made for the owner alone when `create`;
// otherwise a missing one answers an invalid descriptor with `problem`
// empty.
FileDescriptor OpenFolder(const std::filesystem::path& folder, bool create,
                          std::string& problem) {
  const std::filesystem::path absolute = folder.lexically_normal();
  FileDescriptor current(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsValid()) {
    problem = "/ could not be opened: " + Why(errno);
    return FileDescriptor();
  }
  std::filesystem::path reached = "/";
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : absolute.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name = parts[i].string();
    const bool last = i + 1 == parts.size();
    reached /= parts[i];
    int fd = openat(current.Get(), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return FileDescriptor();
      if (mkdirat(current.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "the folder " + reached.string() + " could not be made: " + Why(errno);
        return FileDescriptor();
      }
      fd = openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat link {};
      const bool isLink = fstatat(current.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(link.st_mode);
      if (!isLink) {
        problem = reached.string() + " is not a folder";
        return FileDescriptor();
      }
      if (last || (link.st_uid != 0 && link.st_uid != geteuid())) {
        problem = reached.string() + " is a symbolic link" +
                  (last ? std::string() : " of another user") +
                  "; the history is never kept through it";
        return FileDescriptor();
      }
      fd = openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
      problem = "the folder " + reached.string() + " could not be opened: " + Why(errno);
      return FileDescriptor();
    }
    current = FileDescriptor(fd);
  }
  struct stat status {};
  if (fstat(current.Get(), &status) != 0) {
    problem = absolute.string() + " could not be examined: " + Why(errno);
    return FileDescriptor();
  }
  if (const std::string why = Untrusted(status, true); !why.empty()) {
    problem = "the folder " + absolute.string() + " " + why;
    return FileDescriptor();
  }
  return current;
}

// Opens the file `name` of the history's folder: a regular file of this
// user that no one else may write, never through a link, never waiting on
// a pipe. A missing file opened without O_CREAT answers an invalid
// descriptor with `problem` empty.
FileDescriptor OpenFile(int folder, const std::filesystem::path& folderPath, const char* name,
                        int flags, std::string& problem) {
  const std::string path = (folderPath / name).string();
  FileDescriptor fd(openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.IsValid()) {
    if (errno == ENOENT && (flags & O_CREAT) == 0) return FileDescriptor();
    problem = errno == ELOOP ? path + " is a symbolic link; it is neither followed nor written"
                             : path + " could not be opened: " + Why(errno);
    return FileDescriptor();
  }
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0) {
    problem = path + " could not be examined: " + Why(errno);
    return FileDescriptor();
  }
  if (!S_ISREG(status.st_mode)) {
    problem = path + " is not a regular file; it is neither read nor written";
    return FileDescriptor();
  }
  if (const std::string why = Untrusted(status, false); !why.empty()) {
    problem = path + " " + why;
    return FileDescriptor();
  }
  return fd;
}

std::uint64_t NowMs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

// Takes the lock as `wait` allows: tried at once, then every 10 ms until
// the limit, unless `wait.stop` says to give up. A signal ends the sleep.
bool TakeLock(int fd, int operation, const HistoryLockWait& wait, const std::string& lockPath,
              std::string& problem) {
  const std::uint64_t start = NowMs();
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      problem = lockPath + " could not be locked: " + Why(errno);
      return false;
    }
    if (wait.stop && wait.stop()) {
      problem = "interrupted while another process held " + lockPath;
      return false;
    }
    if (NowMs() - start >= wait.limitMs) {
      problem = "another process held " + lockPath + " for longer than " +
                std::to_string(wait.limitMs) + " ms";
      return false;
    }
    const timespec pause{0, kLockPollNs};
    nanosleep(&pause, nullptr);
  }
}

bool WriteAll(int fd, const std::string& bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Appends the whole of the file `name`, if there is one, to `bytes`.
bool ReadWhole(int folder, const std::filesystem::path& folderPath, const char* name,
               std::string& bytes, std::string& problem) {
  const FileDescriptor fd = OpenFile(folder, folderPath, name, O_RDONLY, problem);
  if (!fd.IsValid()) return problem.empty();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = (folderPath / name).string() + " could not be read: " + Why(errno);
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The folder, created when missing, and its lock taken exclusively.
struct LockedFolder {
  FileDescriptor folder;
  FileDescriptor lock;
};

bool LockFolder(const std::filesystem::path& path, const HistoryLockWait& wait,
                LockedFolder& locked, std::string& problem) {
  locked.folder = OpenFolder(path, true, problem);
  if (!locked.folder.IsValid()) return false;
  locked.lock = OpenFile(locked.folder.Get(), path, kLockName, O_RDWR | O_CREAT, problem);
  return locked.lock.IsValid() &&
         TakeLock(locked.lock.Get(), LOCK_EX, wait, (path / kLockName).string(), problem);
}

}  // namespace

bool FileHistoryStore::AppendRecord(const UpdateRecord& record, std::string& problem) {
  return AppendLine(EncodeHistoryLine(record) + "\n", problem);
}

bool FileHistoryStore::AppendLine(const std::string& line, std::string& problem) {
  problem.clear();
  LockedFolder locked;
  if (!LockFolder(folder_, lockWait_, locked, problem)) return false;
  const int folder = locked.folder.Get();
  const std::string file = (folder_ / kFileName).string();
  FileDescriptor fd = OpenFile(folder, folder_, kFileName, O_RDWR | O_APPEND | O_CREAT, problem);
  struct stat status {};
  if (!fd.IsValid()) return false;
  if (fstat(fd.Get(), &status) != 0) {
    problem = file + " could not be examined: " + Why(errno);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > 0 && size + line.size() > kHistoryRotateBytes) {
    fd.Close();
    // The earlier file's name is replaced, whatever is there, never followed.
    if (renameat(folder, kFileName, folder, kEarlierName) != 0) {
      problem = file + " could not be renamed to " + kEarlierName + ": " + Why(errno);
      return false;
    }
    fd = OpenFile(folder, folder_, kFileName, O_RDWR | O_APPEND | O_CREAT, problem);
    if (!fd.IsValid()) return false;
    if (fstat(fd.Get(), &status) != 0) {
      problem = file + " could not be examined: " + Why(errno);
      return false;
    }
  }
  // A line that an earlier writer left without its end (it was killed in
  // the middle) is ended, so that this record stays a line of its own.
  std::string bytes = line;
  char last = '\n';
  if (status.st_size > 0 && pread(fd.Get(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
    bytes.insert(bytes.begin(), '\n');
  }
  int error = 0;
  if (!WriteAll(fd.Get(), bytes, error)) {
    problem = file + " could not be written: " + Why(error);
    // No half record stays for the next line to run into.
    if (ftruncate(fd.Get(), status.st_size) != 0) return false;
    return false;
  }
  if (fsync(fd.Get()) != 0) {
    problem = file + " could not be synced to the disk: " + Why(errno);
    return false;
  }
  return true;
}

bool FileHistoryStore::ReadAll(std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  const FileDescriptor folder = OpenFolder(folder_, false, problem);
  if (!folder.IsValid()) return problem.empty();  // none yet: nothing recorded
  // Without the lock (a folder this user may not write, an append that
  // holds it too long) the files are read as they are: records are
  // written whole, and a line cut short is skipped.
  std::string lockProblem;
  const FileDescriptor lock = OpenFile(folder.Get(), folder_, kLockName, O_RDONLY, lockProblem);
  if (lock.IsValid()) {
    TakeLock(lock.Get(), LOCK_SH, lockWait_, (folder_ / kLockName).string(), lockProblem);
  }
  return ReadWhole(folder.Get(), folder_, kEarlierName, bytes, problem) &&
         ReadWhole(folder.Get(), folder_, kFileName, bytes, problem);
}

// The copy is written whole and synced under its own name first; only
// then are the history's files removed.
bool FileHistoryStore::Clear(std::string& cleared, std::string& problem) {
  cleared.clear();
  problem.clear();
  LockedFolder locked;
  if (!LockFolder(folder_, lockWait_, locked, problem)) return false;
  const int folder = locked.folder.Get();
  if (!ReadWhole(folder, folder_, kEarlierName, cleared, problem) ||
      !ReadWhole(folder, folder_, kFileName, cleared, problem)) {
    return false;
  }
  if (cleared.empty()) return true;
  const std::string copy = (folder_ / kClearedName).string();
  unlinkat(folder, kClearingName, 0);
  FileDescriptor fd = OpenFile(folder, folder_, kClearingName, O_WRONLY | O_CREAT | O_EXCL, problem);
  if (!fd.IsValid()) return false;
  int error = 0;
  if (!WriteAll(fd.Get(), cleared, error) || fsync(fd.Get()) != 0) {
    if (error == 0) error = errno;
    problem = copy + " could not be written: " + Why(error);
    unlinkat(folder, kClearingName, 0);
    return false;
  }
  fd.Close();
  if (renameat(folder, kClearingName, folder, kClearedName) != 0) {
    problem = copy + " could not be made: " + Why(errno);
    unlinkat(folder, kClearingName, 0);
    return false;
  }
  for (const char* name : {kEarlierName, kFileName}) {
    if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) {
      problem = (folder_ / name).string() + " could not be removed: " + Why(errno);
      return false;
    }
  }
  fsync(folder);
  return true;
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
