#include "platform/linux/linux_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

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
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    written_ += static_cast<off_t>(done);
    return fd_.IsValid();
  }
  bool Commit() override {
    if (!fd_.IsValid()) return false;
    const bool cut = ftruncate(fd_.Get(), written_) == 0;
    const bool synced = fsync(fd_.Get()) == 0;
    return fd_.Close() && cut && synced;
  }

 private:
  FileDescriptor fd_;
  off_t written_ = 0;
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

bool LinuxFileAccess::ReplaceWith(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  SyncFolder(to.parent_path());
  return true;
}

void LinuxFileAccess::Remove(const std::filesystem::path& path) { unlink(path.c_str()); }

}  // namespace vexo
