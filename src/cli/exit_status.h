#pragma once

namespace vexo::cli {

// What the tool's exit status tells a script.
enum class ExitStatus : int {
  kDone = 0,
  kFailed = 1,        // the update, verify or backup failed; the message says where
  kBadUsage = 2,      // bad usage, or an image file that is bad or does not fit
  kNoDevice = 3,      // no device, or not the device asked for
  kBusy = 4,          // another updater holds the device, or audio plays through it
  kNoPermission = 5,  // this user may not open the device
};

}  // namespace vexo::cli
