#pragma once

#include <windows.h>

#include <string>

namespace vexo {

// A claim on one device among this program's runs in the logon, kept beside
// the maker's driver's own claim (which knows one holder only): named events
// of the logon for the device's channel, one that an update makes
// ("…-alone") and one that every look at the device keeps open ("…-looks").
// An update claims the device alone: it makes its event only where none
// exists, and then finds no look's. A look claims it shared with other
// looks: it opens the looks' event, and then finds no update's. Of an update
// and a look that come at the same moment, one that finds the other's gives
// way (both may, never neither). A named object lives exactly as long as
// some handle to it is open, so the system takes a claim away with its
// holder, however it ends, and nothing stays behind.
class Win32FlashAccessLock {
 public:
  Win32FlashAccessLock() = default;
  ~Win32FlashAccessLock() { Release(); }
  Win32FlashAccessLock(const Win32FlashAccessLock&) = delete;
  Win32FlashAccessLock& operator=(const Win32FlashAccessLock&) = delete;

  // Takes the claim on the device reached through `channel` (its channel's
  // name) without waiting, alone or shared; false when another holder keeps
  // it from us or the names cannot be made. Taking a claim already held
  // succeeds (a shared one asked alone is given up first, and is lost when
  // that is refused).
  bool Acquire(const std::string& channel, bool shared = false);
  void Release();
  bool IsHeld() const { return alone_ != nullptr || looks_ != nullptr; }

  // Whether nobody holds the device alone at this moment: its claim is free
  // or shared by looks only. Takes nothing that outlasts the call.
  static bool NoneHoldsAlone(const std::string& channel);

 private:
  HANDLE alone_ = nullptr;
  HANDLE looks_ = nullptr;
};

}  // namespace vexo
