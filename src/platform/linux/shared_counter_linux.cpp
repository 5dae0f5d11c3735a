#include "platform/linux/shared_counter_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vexo {

namespace {

constexpr off_t kCounterSize = sizeof(std::int32_t);

static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free,
              "the counter is shared between processes, so its atomics must not use locks");

// The file name: what follows the namespace prefix of the counter's name.
std::string CounterFileName(const std::string& name) {
  const std::size_t separator = name.find_last_of('\\');
  std::string file = separator == std::string::npos ? name : name.substr(separator + 1);
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) return {};
  return file;
}

// Owned by this user and closed to everyone else: no other user can have
// planted or replaced anything in it.
bool IsPrivate(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

int OpenPrivateFolder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return -1;
  // O_NOFOLLOW: a symbolic link planted in place of the folder is refused.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !IsPrivate(info)) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenCounterFile(int folderFd, const std::string& fileName) {
  const int fd = openat(folderFd, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

int LockFile(int fd, int operation) {
  int result = 0;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Takes the holder's shared lock. When the exclusive lock is free nobody
// holds the counter: it is reset to 0 under that lock, so two openers never
// race over the reset, and only then turned into a shared lock.
bool JoinHolders(int fd) {
  if (LockFile(fd, LOCK_EX | LOCK_NB) == 0) {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, kCounterSize) != 0) return false;
  } else if (errno != EWOULDBLOCK) {
    return false;
  }
  if (LockFile(fd, LOCK_SH) != 0) return false;
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_size >= kCounterSize;
}

}  // namespace

LinuxSharedCounter::LinuxSharedCounter(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)) {}

LinuxSharedCounter::~LinuxSharedCounter() { Close(); }

bool LinuxSharedCounter::Open(const std::string& name) {
  Close();
  const std::string fileName = CounterFileName(name);
  if (fileName.empty()) return false;
  int folderFd = -1;
  for (const std::filesystem::path& folder : folders_) {
    folderFd = OpenPrivateFolder(folder);
    if (folderFd >= 0) break;
  }
  if (folderFd < 0) return false;
  fd_ = OpenCounterFile(folderFd, fileName);
  close(folderFd);
  if (fd_ < 0) return false;
  if (!JoinHolders(fd_)) {
    Close();
    return false;
  }
  void* view = mmap(nullptr, kCounterSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    Close();
    return false;
  }
  view_ = static_cast<std::int32_t*>(view);
  return true;
}

bool LinuxSharedCounter::Increment(std::int32_t& newValue) { return Add(1, newValue); }

bool LinuxSharedCounter::Decrement(std::int32_t& newValue) { return Add(-1, newValue); }

bool LinuxSharedCounter::Add(std::int32_t delta, std::int32_t& newValue) {
  if (view_ == nullptr) return false;
  const std::int32_t old = std::atomic_ref<std::int32_t>(*view_).fetch_add(delta);
  // Wraps like the atomic itself instead of overflowing.
  newValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(old) +
                                       static_cast<std::uint32_t>(delta));
  return true;
}

void LinuxSharedCounter::Close() {
  if (view_ != nullptr) {
    munmap(view_, kCounterSize);
    view_ = nullptr;
  }
  if (fd_ >= 0) {
    close(fd_);  // also gives up this holder's lock
    fd_ = -1;
  }
}

std::vector<std::filesystem::path> DefaultCounterFolders() {
  std::vector<std::filesystem::path> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') folders.emplace_back(runtime);
  folders.emplace_back("/tmp/vexo-" + std::to_string(geteuid()));
  return folders;
}

}  // namespace vexo
