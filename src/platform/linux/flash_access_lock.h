#pragma once

#include <string>

namespace vexo {

// An exclusive claim on one device for an update, shared by every process
// of every user that can open the device: an advisory lock (flock) on the
// device's own node, opened read-only. Nothing is created, so nothing stays
// behind, and a user who may open the device meets every other user's
// claim on it. The kernel drops the claim when its holder exits, however it
// ends, and a node that goes with its device takes its claims with it.
class FlashAccessLock {
 public:
  FlashAccessLock() = default;
  ~FlashAccessLock();
  FlashAccessLock(const FlashAccessLock&) = delete;
  FlashAccessLock& operator=(const FlashAccessLock&) = delete;

  // Takes the claim on the device node `devnode` without waiting; false when
  // another holder has it or the node cannot be opened. Taking a claim
  // already held succeeds. Never blocks, never follows a link.
  bool Acquire(const std::string& devnode);
  void Release();
  bool IsHeld() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

}  // namespace vexo
