/*
 * Keeps the update history in one folder on Linux. The folder is reached component by component
 * from the root, with links refused or limited, and it must belong to the effective user and be
 * closed to everyone else. Each file opened through OpenFile must be a regular file of that user
 * that no one else may write. LinuxOpenedFolder works relative to the folder descriptor it holds,
 * so renaming the path above it later does not redirect its files. Locks are non-blocking flock
 * locks, appends are synced or cut back, and renames and removals sync the folder.
 */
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

#include "platform/linux/file_descriptor.h"

namespace vexo {
namespace {

std::string Why(int error) { return std::strerror(error); }

std::string ModeText(mode_t mode) {
  char text[8];
  // Keeps only the permission, set-id and sticky bits, as four octal digits: a folder of mode
  // 040755 reads "0755".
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
  // A folder is refused for any group or other bit (0750 is refused, 0700 passes); a file is
  // refused only for a group or other write bit (0644 passes, 0664 does not).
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
FileDescriptor OpenTrustedFolder(const std::filesystem::path& folder, bool create,
                                 std::string& problem) {
  // lexically_normal drops "." parts and resolves ".." parts without touching the disk; the
  // components are then walked from "/".
  const std::filesystem::path absolute = folder.lexically_normal();
  FileDescriptor current(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsValid()) {
    problem = "/ could not be opened: " + Why(errno);
    return FileDescriptor();
  }
  std::filesystem::path reached = "/";
  std::vector<std::filesystem::path> parts;
  // Empty and "." components, such as the one a trailing separator leaves, are skipped.
  for (const std::filesystem::path& part : absolute.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name = parts[i].string();
    const bool last = i + 1 == parts.size();
    reached /= parts[i];
    // O_NOFOLLOW makes a link fail here instead of being followed, and O_DIRECTORY refuses
    // anything that is not a folder.
    int fd = openat(current.Get(), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return FileDescriptor();
      // The folder is made with mode 0700, which the umask can only narrow; EEXIST means the
      // folder appeared in between, and the open below takes it as found.
      if (mkdirat(current.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "the folder " + reached.string() + " could not be made: " + Why(errno);
        return FileDescriptor();
      }
      fd = openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Either error may mean a link or something that is not a folder, so fstatat without following
    // tells the two apart.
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
      // The folder is opened again without O_NOFOLLOW, so the kernel follows this one link, and
      // the components of its target are not checked one by one.
      fd = openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
      problem = "the folder " + reached.string() + " could not be opened: " + Why(errno);
      return FileDescriptor();
    }
    // Moving in closes the parent's descriptor, so only the deepest one stays open.
    current = FileDescriptor(fd);
  }
  struct stat status {};
  // The ownership and mode checks are made on the opened descriptor, so they apply to the folder
  // actually used, even when a link led to it.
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
  // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; 0600 applies only when O_CREAT
  // makes the file.
  FileDescriptor fd(openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.IsValid()) {
    // A missing file is silent only when it was not to be created; with O_CREAT, every failure
    // becomes a problem.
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

// Writes until every byte is out: a short write resumes where it stopped, EINTR retries, and a
// write of zero bytes sets no errno, so it counts as ENOSPC.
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

class LinuxOpenedFolder final : public HistoryFolder {
 public:
  LinuxOpenedFolder(FileDescriptor folder, const std::filesystem::path& path)
      : folder_(std::move(folder)), path_(path) {}

  Lock TryLock(const std::string& name, bool exclusive, std::string& problem) override {
    // The lock file is opened on the first call only and then kept, since closing it would release
    // the lock; later calls reuse it whatever name they pass. A shared try on a missing file
    // answers kFailed with no problem text.
    if (!lock_.IsValid()) {
      lock_ = OpenFile(folder_.Get(), path_, name.c_str(), exclusive ? O_RDWR | O_CREAT : O_RDONLY,
                       problem);
      if (!lock_.IsValid()) return Lock::kFailed;
    }
    // LOCK_NB makes the lock a single try that never waits; on a descriptor already held, the call
    // converts between shared and exclusive.
    if (flock(lock_.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Lock::kTaken;
    // Another holder or an interrupted call both answer kBusy, which leaves the retry to the
    // caller.
    if (errno == EWOULDBLOCK || errno == EINTR) return Lock::kBusy;
    problem = (path_ / name).string() + " could not be locked: " + Why(errno);
    return Lock::kFailed;
  }

  // The file is opened with O_CREAT, so it exists afterwards even when Measure only reads its
  // size.
  bool Measure(const std::string& name, std::uint64_t& size, bool& endsLine,
               std::string& problem) override {
    struct stat status {};
    const FileDescriptor fd = OpenExamined(name, O_RDWR | O_APPEND | O_CREAT, status, problem);
    if (!fd.IsValid()) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    char last = '\n';
    // An empty file counts as ending a line, and so does one whose last byte cannot be read. For
    // example, the 3-byte file "a\nb" reads 'b' at offset 2, so endsLine is false.
    endsLine = status.st_size == 0 || pread(fd.Get(), &last, 1, status.st_size - 1) != 1 ||
               last == '\n';
    return true;
  }

  bool Read(const std::string& name, std::string& bytes, std::string& problem) override {
    const FileDescriptor fd = OpenFile(folder_.Get(), path_, name.c_str(), O_RDONLY, problem);
    // With no file, the answer is true and nothing is appended when OpenFile left problem empty,
    // and false with its problem otherwise.
    if (!fd.IsValid()) return problem.empty();  // none yet
    // The file is read in 64 KiB pieces and appended to bytes until end of file; bytes is not
    // cleared first.
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = (path_ / name).string() + " could not be read: " + Why(errno);
        return false;
      }
      if (got == 0) return true;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

  bool Append(const std::string& name, const std::string& bytes, std::string& problem) override {
    struct stat status {};
    // The size taken before writing is the length that a failed write is truncated back to.
    const FileDescriptor fd = OpenExamined(name, O_RDWR | O_APPEND | O_CREAT, status, problem);
    if (!fd.IsValid()) return false;
    const std::string file = (path_ / name).string();
    int error = 0;
    if (!WriteAll(fd.Get(), bytes, error)) {
      problem = file + " could not be written: " + Why(error);
      // No half record stays for the next line to run into.
      if (ftruncate(fd.Get(), status.st_size) != 0) return false;
      return false;
    }
    // An accepted record has reached the disk before true is answered.
    if (fsync(fd.Get()) != 0) {
      problem = file + " could not be synced to the disk: " + Why(errno);
      return false;
    }
    return true;
  }

  // Whatever is at `to` is replaced, never followed.
  bool Rename(const std::string& from, const std::string& to, std::string& problem) override {
    if (renameat(folder_.Get(), from.c_str(), folder_.Get(), to.c_str()) != 0) {
      problem = (path_ / from).string() + " could not be renamed to " + to + ": " + Why(errno);
      return false;
    }
    // Syncing the folder makes the new name durable on the disk.
    fsync(folder_.Get());
    return true;
  }

  bool Remove(const std::string& name, std::string& problem) override {
    // A name that is already gone counts as removed.
    if (unlinkat(folder_.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      problem = (path_ / name).string() + " could not be removed: " + Why(errno);
      return false;
    }
    fsync(folder_.Get());
    return true;
  }

 private:
  FileDescriptor OpenExamined(const std::string& name, int flags, struct stat& status,
                              std::string& problem) {
    FileDescriptor fd = OpenFile(folder_.Get(), path_, name.c_str(), flags, problem);
    if (fd.IsValid() && fstat(fd.Get(), &status) != 0) {
      problem = (path_ / name).string() + " could not be examined: " + Why(errno);
      return FileDescriptor();
    }
    return fd;
  }

  FileDescriptor folder_;
  // Refers to the path held by the LinuxHistoryFiles that created this folder, and serves only in
  // texts.
  const std::filesystem::path& path_;
  FileDescriptor lock_;
};

class LinuxHistoryFiles final : public HistoryFiles {
 public:
  explicit LinuxHistoryFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Each call walks and checks the folder again, as it stands at that moment.
  std::unique_ptr<HistoryFolder> OpenFolder(bool create, std::string& problem) override {
    FileDescriptor fd = OpenTrustedFolder(folder_, create, problem);
    if (!fd.IsValid()) return nullptr;
    return std::make_unique<LinuxOpenedFolder>(std::move(fd), folder_);
  }
  // This path serves only in texts; the file operations go through the opened folder's descriptor.
  std::string PathOf(const std::string& name) const override { return (folder_ / name).string(); }
  // CLOCK_MONOTONIC does not move with changes to the wall clock; for example, tv_sec 12 and
  // tv_nsec 345678901 give 12345.
  std::uint64_t NowMs() const override {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  }
  // A signal ends the pause early; the wait goes on.
  void Pause(std::uint32_t ms) override {
    // For example, 1500 ms gives 1 s and 500000000 ns.
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

FileHistoryStore::FileHistoryStore(std::filesystem::path folder, HistoryLockWait lockWait)
    : HistoryFileStore(std::make_unique<LinuxHistoryFiles>(std::move(folder)),
                       std::move(lockWait)) {}

// Answers $XDG_STATE_HOME/vexo-updater, otherwise <home>/.local/state/vexo-updater, or no path
// when no home folder can be found.
std::optional<std::filesystem::path> LinuxHistoryFolder(
    const std::function<const char*(const char*)>& environment) {
  const auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = environment(name);
    // An unset or relative value, the empty one included, is ignored, so a relative XDG_STATE_HOME
    // falls through to HOME.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
  };
  if (const auto state = absolute("XDG_STATE_HOME")) return *state / "vexo-updater";
  std::optional<std::filesystem::path> home = absolute("HOME");
  if (!home) {
    // Without a usable HOME, the home folder comes from the user database entry of the real user
    // id.
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
      return std::nullopt;
    }
    home = std::filesystem::path(entry->pw_dir);
  }
  // For example, HOME=/home/u with no XDG_STATE_HOME gives /home/u/.local/state/vexo-updater.
  return *home / ".local" / "state" / "vexo-updater";
}

}  // namespace vexo
