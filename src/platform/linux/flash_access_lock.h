#pragma once

#include <string>

namespace vexo {

// A claim on one device, shared by every process of every user that can
// open the device: an advisory lock (flock) on the device's own node, opened
// read-only. An update claims the device alone (exclusive); a look at it
// claims it shared with other looks. Nothing is created, so nothing stays
// behind, and a user who may open the device meets every other user's claim
// on it. The kernel drops the claim when its holder exits, however it ends,
// and a node that goes with its device takes its claims with it.
class FlashAccessLock {
 public:
  FlashAccessLock() = default;
  ~FlashAccessLock();
  FlashAccessLock(const FlashAccessLock&) = delete;
  FlashAccessLock& operator=(const FlashAccessLock&) = delete;

  // Takes the claim on the device node `devnode` without waiting, alone or
  // shared; false when another holder keeps it from us or the node cannot be
  // opened. Taking a claim already held succeeds (a shared one is made
  // exclusive when asked so, and is lost when that is refused). Never
  // blocks, never follows a link.
  bool Acquire(const std::string& devnode, bool shared = false);
  void Release();
  bool IsHeld() const { return descriptor_ >= 0; }

  // Whether nobody holds `devnode` alone at this moment: its claim is free
  // or shared by looks only. Takes nothing that outlasts the call.
  static bool NoneHoldsAlone(const std::string& devnode);

 private:
  int descriptor_ = -1;
  bool shared_ = false;
};

}  // namespace vexo
