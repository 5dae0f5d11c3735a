#pragma once

namespace vexo::cli {

// What the tool's exit status tells a script.
enum class ExitStatus : int {
  kDone = 0,
  kFailed = 1,        // the update, verify or backup failed (the message says where), or
                      // standard output could not be written
  kBadUsage = 2,      // bad usage, or an image file or a target that is bad or does not fit
  kNoDevice = 3,      // no device, not the device asked for, or a device that does not answer
  kBusy = 4,          // another updater holds the device, or audio plays through it
  kNoPermission = 5,  // this user may not open the device
  kInterrupted = 6,   // Ctrl-C, a terminate or hang-up signal, or the console closed
  kTimedOut = 7,      // a wait for the device ran out; the message says what was done
};

}  // namespace vexo::cli
