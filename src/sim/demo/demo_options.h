#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_device.h"

namespace vexo {

// What the Windows demo program attaches: the kind of emulated device and
// whether it refuses every restart request (so that the exit prompt and the
// block write's unplug prompt wait for the user to unplug it).
struct DemoOptions {
  DeviceKind kind = DeviceKind::kPaged;
  bool refuseRestart = false;
};

// Reads `[paged|block] [--restart accept|refuse]`, in any order, each at
// most once. Nothing when the arguments are wrong; `error` then says why.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& arguments,
                                            std::string& error);

// Shown in a message box, in a proportional font: one statement a line,
// nothing aligned by blanks.
inline constexpr const char* kDemoUsage =
    "usage: vexo-updater-demo [paged|block] [--restart accept|refuse]\n"
    "\n"
    "paged or block: the kind of emulated device attached (default paged).\n"
    "--restart refuse: the device stalls every restart request, so it must be "
    "unplugged and plugged in by hand (default accept).\n";

}  // namespace vexo
