#include "platform/linux/linux_file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/random_suffix.h"

namespace vexo {
namespace {

// Permission bits that a file passes on to the file that replaces it (not
// set-user-id, set-group-id or sticky).
constexpr mode_t kModeBits = 0777;
// New files get what the user's umask leaves of these, as with fopen.
constexpr mode_t kNewFileMode = 0666;
// How many random names CreateBeside tries before it gives up.
constexpr int kNameAttempts = 32;

class FdReadableFile final : public ReadableFile {
 public:
  FdReadableFile(FileDescriptor fd, std::int64_t size) : fd_(std::move(fd)), size_(size) {}
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t got = pread(fd_.Get(), into.data() + done, into.size() - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  FileDescriptor fd_;
  std::int64_t size_;
};

class FdWritableFile final : public WritableFile {
 public:
  explicit FdWritableFile(FileDescriptor fd) : fd_(std::move(fd)) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (fd_.IsValid() && done < bytes.size()) {
      const ssize_t put = write(fd_.Get(), bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        problem_ = std::strerror(put < 0 ? errno : ENOSPC);
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    written_ += static_cast<off_t>(done);
    return fd_.IsValid();
  }
  bool Commit() override {
    if (!fd_.IsValid()) return false;
    const bool cut = ftruncate(fd_.Get(), written_) == 0;
    if (!cut) problem_ = std::strerror(errno);
    const bool synced = fsync(fd_.Get()) == 0;
    if (!synced && problem_.empty()) problem_ = std::strerror(errno);
    const bool closed = fd_.Close();
    if (!closed && problem_.empty()) problem_ = std::strerror(errno);
    return closed && cut && synced;
  }
  std::string Problem() const override { return problem_; }

 private:
  FileDescriptor fd_;
  off_t written_ = 0;
  std::string problem_;
};

std::unique_ptr<WritableFile> MakeWritable(FileDescriptor fd) {
  try {
    return std::make_unique<FdWritableFile>(std::move(fd));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// O_NONBLOCK: opening a pipe or a device must not wait for its other side.
FileDescriptor OpenRegular(const std::filesystem::path& path, int access, struct stat& info) {
  FileDescriptor fd(open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsValid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return FileDescriptor();
  }
  // Reads and writes of a regular file never wait for another process;
  // clearing the flag keeps them plain.
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FileDescriptor();
  return fd;
}

void SyncFolder(const std::filesystem::path& folder) {
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsValid()) fsync(fd.Get());
}

// Work folders: the prefix, then RandomSuffix(). One is made under its name
// followed by ".new", locked, and only then given its name, so that every
// folder of that name is locked by its maker from its first moment; the
// lock (flock) goes when the maker's process ends, however it ends.
constexpr const char* kWorkFolderPrefix = ".vexo-fwtool-work";
constexpr const char* kWorkFolderPattern = "\\.vexo-fwtool-work\\.[0-9a-f]{12}";
constexpr mode_t kWorkFolderMode = 0700;

std::string SystemReason(int error) { return std::strerror(error); }

// Removes what lies directly in the open folder `fd`, sub-folders excepted;
// links are removed, never followed.
void EmptyFolder(int fd) {
  const int listing = dup(fd);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") unlinkat(fd, name.c_str(), 0);
  }
  closedir(entries);
}

// A file system that cannot rename without replacing gets a plain rename:
// the name is random and was free a moment ago.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  return (errno == EINVAL || errno == ENOSYS) && rename(from.c_str(), to.c_str()) == 0;
}

class LinuxWorkFolder final : public WorkFolder {
 public:
  LinuxWorkFolder(std::filesystem::path path, FileDescriptor fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  ~LinuxWorkFolder() override {
    EmptyFolder(fd_.Get());
    rmdir(path_.c_str());
  }
  const std::filesystem::path& Path() const override { return path_; }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;
};

// Whether the folder may be written by this user: create files in and
// rename within.
bool MayWriteIn(const std::filesystem::path& folder, std::string& reason) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = SystemReason(ENOTDIR);
    return false;
  }
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ReadableFile> LinuxFileAccess::OpenRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  // Anything but a regular file is refused before it is opened at all, and
  // once more on what the open gave, in case it was swapped in between.
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FileDescriptor fd = OpenRegular(path, O_RDONLY, info);
  if (!fd.IsValid()) return nullptr;
  try {
    return std::make_unique<FdReadableFile>(std::move(fd), static_cast<std::int64_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ExistingFile LinuxFileAccess::Probe(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // A dangling link is nothing to keep: the rename replaces the link.
    return errno == ENOENT ? ExistingFile::kNone : ExistingFile::kNotWritable;
  }
  if (!S_ISREG(info.st_mode)) return ExistingFile::kNotWritable;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? ExistingFile::kWritable
                                                                  : ExistingFile::kNotWritable;
}

std::unique_ptr<WritableFile> LinuxFileAccess::CreateBeside(const std::filesystem::path& finalPath,
                                                            std::filesystem::path& created) {
  struct stat earlier {};
  const bool hasEarlier = stat(finalPath.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = finalPath;
    candidate += RandomSuffix() + ".part";
    // O_EXCL: fails on anything already there, a planted link included.
    FileDescriptor fd(open(candidate.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           kNewFileMode));
    if (!fd.IsValid()) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (hasEarlier && fchmod(fd.Get(), earlier.st_mode & kModeBits) != 0) {
      unlink(candidate.c_str());
      return nullptr;
    }
    std::unique_ptr<WritableFile> file = MakeWritable(std::move(fd));
    if (!file) {
      unlink(candidate.c_str());
      return nullptr;
    }
    created = std::move(candidate);
    return file;
  }
  return nullptr;
}

std::unique_ptr<WritableFile> LinuxFileAccess::OpenExistingForWriting(
    const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FileDescriptor fd = OpenRegular(path, O_WRONLY, info);
  if (!fd.IsValid()) return nullptr;
  return MakeWritable(std::move(fd));
}

// The replaced file's permissions (and, where this process may give it, its
// owner and group) go to the file that takes its place, as cp keeps them.
bool LinuxFileAccess::ReplaceWith(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  struct stat replaced {};
  if (lstat(to.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    if (chmod(from.c_str(), replaced.st_mode & 0777) != 0) return false;
    if (lchown(from.c_str(), replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) {
      return false;
    }
  }
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  SyncFolder(to.parent_path());
  return true;
}

void LinuxFileAccess::Remove(const std::filesystem::path& path) { unlink(path.c_str()); }

TargetCheck LinuxFileAccess::CheckTarget(const std::filesystem::path& path) {
  TargetCheck check;
  check.file = path;
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    if (errno != ENOENT) {
      check.kind = errno == ENOTDIR ? TargetKind::kNoFolder : TargetKind::kNotAFile;
      check.reason = SystemReason(errno);
      return check;
    }
    check.kind =
        MayWriteIn(path.parent_path(), check.reason) ? TargetKind::kNew : TargetKind::kNoFolder;
    return check;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    check.reason = SystemReason(errno);
    return check;
  }
  if (!S_ISREG(info.st_mode)) return check;
  // A link is never written through, not even to a regular file: it may
  // lead anywhere, out of the folder named, into another user's files.
  if (S_ISLNK(entry.st_mode)) {
    check.reason = "a symbolic link";
    return check;
  }
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      faccessat(AT_FDCWD, check.file.c_str(), W_OK, AT_EACCESS) != 0) {
    check.kind = TargetKind::kReadOnly;
    return check;
  }
  check.kind = MayWriteIn(check.file.parent_path(), check.reason) ? TargetKind::kRegular
                                                                  : TargetKind::kNoFolder;
  return check;
}

std::unique_ptr<WorkFolder> LinuxFileAccess::CreateWorkFolder(const std::filesystem::path& folder,
                                                              std::string& reason) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path path = folder / (kWorkFolderPrefix + RandomSuffix());
    std::filesystem::path making = path;
    making += ".new";
    if (mkdir(making.c_str(), kWorkFolderMode) != 0) {
      if (errno == EEXIST) continue;
      reason = SystemReason(errno);
      return nullptr;
    }
    FileDescriptor fd(open(making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        !RenameNoReplace(making, path)) {
      const int error = errno;
      rmdir(making.c_str());
      if (error == EEXIST) continue;
      reason = SystemReason(error);
      return nullptr;
    }
    try {
      return std::make_unique<LinuxWorkFolder>(path, std::move(fd));
    } catch (const std::bad_alloc&) {
      rmdir(path.c_str());
      reason = SystemReason(ENOMEM);
      return nullptr;
    }
  }
  reason = SystemReason(EEXIST);
  return nullptr;
}

// The lock taken here keeps the folder's name from being made again while
// it is emptied and removed.
void LinuxFileAccess::RemoveAbandonedWorkFolders(const std::filesystem::path& folder) {
  const FileDescriptor parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.IsValid()) return;
  const int listing = dup(parent.Get());
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  static const std::regex kPattern(kWorkFolderPattern);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries)) {
    if (std::regex_match(entry->d_name, kPattern)) names.emplace_back(entry->d_name);
  }
  closedir(entries);
  for (const std::string& name : names) {
    const FileDescriptor fd(
        openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.IsValid() || fstat(fd.Get(), &info) != 0 || info.st_uid != geteuid() ||
        flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    EmptyFolder(fd.Get());
    unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR);
  }
}

// Where the system cannot rename without replacing, a hard link does the
// same: it fails on anything already there.
bool LinuxFileAccess::PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
  }
  SyncFolder(to.parent_path());
  return true;
}

}  // namespace vexo
