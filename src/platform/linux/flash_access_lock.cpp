#include "platform/linux/flash_access_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexo {

FlashAccessLock::~FlashAccessLock() { Release(); }

bool FlashAccessLock::Acquire(const std::string& devnode) {
  if (IsHeld()) return true;
  // Read-only: whoever may use the device may read its node. Non-blocking,
  // so that an open never waits on whatever the name turned out to be.
  int descriptor = open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return false;
  }
  descriptor_ = descriptor;
  return true;
}

void FlashAccessLock::Release() {
  if (!IsHeld()) return;
  close(descriptor_);
  descriptor_ = -1;
}

}  // namespace vexo
