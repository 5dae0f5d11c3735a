#include "platform/linux/flash_access_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexo {

FlashAccessLock::~FlashAccessLock() { Release(); }

bool FlashAccessLock::Acquire(const std::filesystem::path& lockFile) {
  if (IsHeld()) return true;
  // Read-only with a readable mode, so that other users' updaters sharing a
  // fallback folder can still open the file and meet the claim. No following
  // of links: the folder may be shared.
  int descriptor = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  // The file stays: removing it would let a third process lock a new file
  // while a second still holds the old, unlinked one.
  close(descriptor_);
  descriptor_ = -1;
}

std::filesystem::path FlashLockFileFor(const std::filesystem::path& folder,
                                       const std::string& devnode) {
  std::filesystem::path node(devnode);
  std::string name = "vexo-updater-usb-" + node.parent_path().filename().string() + "-" +
                     node.filename().string() + ".lock";
  return folder / name;
}

}  // namespace vexo
