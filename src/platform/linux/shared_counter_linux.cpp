#include "platform/linux/shared_counter_linux.h"

#include "platform/linux/private_folder.h"

#include <fcntl.h>
#include <pwd.h>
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

}  // namespace

// The file name: what follows the namespace prefix of the counter's name.
std::string CounterFileName(const std::string& name) {
  const std::size_t separator = name.find_last_of('\\');
  std::string file = separator == std::string::npos ? name : name.substr(separator + 1);
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) return {};
  return file;
}

namespace {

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
  const int folderFd = OpenPrivateFolder(folders_);
  if (folderFd < 0) return false;
  fd_ = OpenPrivateFile(folderFd, fileName.c_str());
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
  // The user's own home, not $HOME, which may name another user's under sudo.
  if (const passwd* user = getpwuid(geteuid());
      user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    char host[256] = {};
    const bool named = gethostname(host, sizeof host - 1) == 0 && host[0] != '\0';
    folders.push_back(std::filesystem::path(user->pw_dir) / ".cache" /
                      (named ? std::string("vexo-") + host : std::string("vexo")));
  }
  folders.emplace_back("/tmp/vexo-" + std::to_string(geteuid()));
  return folders;
}

std::string CounterFolderProblem(const std::vector<std::filesystem::path>& folders) {
  std::string refused;
  const int fd = OpenPrivateFolder(folders, &refused);
  if (fd >= 0) {
    close(fd);
    return {};
  }
  return "cannot tell whether another updater runs: no private folder for the count of "
         "running updaters (" + refused + ")";
}

}  // namespace vexo
