#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/device_survey.h"

namespace vexo::cli {

// How long the tool waits for a device that restarted by itself to be back.
inline constexpr std::uint32_t kReturnWaitLimitMs = 10000;

// Whether `device` is still listed as it was (same node and path).
bool IsStillPresent(const CliPlatform& platform, const PresentDevice& device);

// Waits, at most `limitMs`, for the device that left at `left` to be listed
// again: a device not among `others` (the rest present when the run began),
// either on a new node or on its old one once that has been seen gone, and
// on the same port where the platform tells ports.
// Nothing when the limit runs out or the user interrupts.
//
// `byName`: other devices restart at the same time, so a new node is taken
// only when it shows the port path of `left` (or, where the port is not
// known, its serial number); without either, the rule above.
std::optional<PresentDevice> WaitForReturn(const CliPlatform& platform, const PresentDevice& left,
                                           const std::vector<std::uint32_t>& others,
                                           std::uint32_t limitMs, bool byName = false);

}  // namespace vexo::cli
