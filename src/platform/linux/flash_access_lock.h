#pragma once

#include <filesystem>
#include <string>

namespace vexo {

// An exclusive claim on one device for an update, shared by every process
// that uses the same lock folder: an flock on a per-device lock file. The
// kernel drops the claim when its holder exits, however it ends.
class FlashAccessLock {
 public:
  FlashAccessLock() = default;
  ~FlashAccessLock();
  FlashAccessLock(const FlashAccessLock&) = delete;
  FlashAccessLock& operator=(const FlashAccessLock&) = delete;

  // Takes the claim without waiting; false when another holder has it or
  // the lock file cannot be opened. Taking a claim already held succeeds.
  bool Acquire(const std::filesystem::path& lockFile);
  void Release();
  bool IsHeld() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// The lock file of the device at usbfs node /dev/bus/usb/BBB/DDD:
// <folder>/vexo-updater-usb-BBB-DDD.lock.
std::filesystem::path FlashLockFileFor(const std::filesystem::path& folder,
                                       const std::string& devnode);

}  // namespace vexo
