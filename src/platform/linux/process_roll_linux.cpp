#include "platform/linux/process_roll_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/linux/private_folder.h"
#include "platform/linux/shared_counter_linux.h"

namespace vexo {
namespace {

int LockFile(int fd, int operation) {
  int result = 0;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Whether the entry `name` belongs to a running process; an entry whose
// process has ended is removed. Shared locks keep two counting processes
// from seeing each other's look as an entry's holder.
bool IsRunning(int rollFd, const char* name) {
  const int fd = openat(rollFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;  // gone meanwhile; anything else counts, to be safe
  if (LockFile(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);  // held; or it cannot be told, and then it counts, to be safe
    return true;
  }
  // Removed only while it is still the file looked at.
  struct stat opened {};
  struct stat named {};
  if (fstat(fd, &opened) == 0 && fstatat(rollFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
    unlinkat(rollFd, name, 0);
  }
  close(fd);
  return false;
}

}  // namespace

int LinuxProcessRoll::OpenRoll(const std::string& name) const {
  const std::string fileName = CounterFileName(name);
  if (fileName.empty()) return -1;
  const int folderFd = OpenPrivateFolder(folders_);
  if (folderFd < 0) return -1;
  const int rollFd = OpenPrivateSubfolder(folderFd, (fileName + ".roll").c_str());
  close(folderFd);
  return rollFd;
}

bool LinuxProcessRoll::Enter(const std::string& name) {
  Leave();
  const int rollFd = OpenRoll(name);
  if (rollFd < 0) return false;
  // Made and locked under a name that nobody counts, then put in place: an
  // entry is never seen unlocked while its process runs.
  static std::atomic<unsigned> made{0};
  const std::string entry = std::to_string(getpid()) + "-" + std::to_string(made++);
  const std::string making = "." + entry;
  const int fd = openat(rollFd, making.c_str(),
                        O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    close(rollFd);
    return false;
  }
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0 ||
      renameat(rollFd, making.c_str(), rollFd, entry.c_str()) != 0) {
    unlinkat(rollFd, making.c_str(), 0);
    close(fd);
    close(rollFd);
    return false;
  }
  rollName_ = name;
  entryName_ = entry;
  rollFd_ = rollFd;
  entryFd_ = fd;
  return true;
}

bool LinuxProcessRoll::CountOthers(const std::string& name, int& count) {
  const int rollFd = OpenRoll(name);
  if (rollFd < 0) return false;
  const int listFd = dup(rollFd);
  DIR* const list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr) {
    if (listFd >= 0) close(listFd);
    close(rollFd);
    return false;
  }
  const bool own = entryFd_ >= 0 && name == rollName_;
  int running = 0;
  while (const dirent* item = readdir(list)) {
    if (item->d_name[0] == '.') continue;  // the folder itself, its parent, entries being made
    if (own && entryName_ == item->d_name) continue;
    if (IsRunning(rollFd, item->d_name)) ++running;
  }
  closedir(list);
  close(rollFd);
  count = running;
  return true;
}

void LinuxProcessRoll::Leave() {
  if (entryFd_ < 0) return;
  unlinkat(rollFd_, entryName_.c_str(), 0);
  close(entryFd_);  // gives the lock up with the descriptor
  close(rollFd_);
  entryFd_ = -1;
  rollFd_ = -1;
  entryName_.clear();
  rollName_.clear();
}

}  // namespace vexo
