#include "platform/linux/flash_access_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexo {

FlashAccessLock::~FlashAccessLock() { Release(); }

namespace {

// Read-only: whoever may use the device may read its node. Non-blocking,
// so that an open never waits on whatever the name turned out to be.
int OpenNode(const std::string& devnode) {
  return open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool FlashAccessLock::Acquire(const std::string& devnode, bool shared) {
  if (IsHeld() && (shared || !shared_)) return true;
  if (IsHeld()) {
    // The kernel drops the shared lock before it tries the exclusive one.
    if (flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
      shared_ = false;
      return true;
    }
    Release();
    return false;
  }
  int descriptor = OpenNode(devnode);
  if (descriptor < 0) return false;
  if (flock(descriptor, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    close(descriptor);
    return false;
  }
  descriptor_ = descriptor;
  shared_ = shared;
  return true;
}

bool FlashAccessLock::NoneHoldsAlone(const std::string& devnode) {
  const int descriptor = OpenNode(devnode);
  if (descriptor < 0) return false;
  const bool free = flock(descriptor, LOCK_SH | LOCK_NB) == 0;
  close(descriptor);  // and the lock with it
  return free;
}

void FlashAccessLock::Release() {
  if (!IsHeld()) return;
  close(descriptor_);
  descriptor_ = -1;
  shared_ = false;
}

}  // namespace vexo
