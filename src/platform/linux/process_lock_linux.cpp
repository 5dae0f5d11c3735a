/*
 * Holds a named lock as a blocking exclusive flock on a ".lock" file in the first private counter
 * folder. The open descriptor kept in fd_ is the hold itself.
 */
#include "platform/linux/process_lock_linux.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/private_folder.h"
#include "platform/linux/shared_counter_linux.h"

namespace vexo {

bool LinuxProcessLock::Acquire(const std::string& name) {
  if (fd_ >= 0) return false;  // one hold at a time
  const std::string fileName = CounterFileName(name);
  if (fileName.empty()) return false;
  const int folderFd = OpenPrivateFolder(folders_);
  if (folderFd < 0) return false;
  const int fd = OpenPrivateFile(folderFd, (fileName + ".lock").c_str());
  close(folderFd);
  if (fd < 0) return false;
  int result = 0;
  do {
    // This waits until any other holder lets go; an interrupting signal (EINTR) makes it try again
    // rather than fail.
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void LinuxProcessLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // gives the lock up with the descriptor
  fd_ = -1;
}

}  // namespace vexo
