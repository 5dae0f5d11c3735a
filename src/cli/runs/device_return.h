#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/runs/device_survey.h"

namespace vexo::cli {

// How long the tool waits for a device that restarted by itself to be back.
inline constexpr std::uint32_t kReturnWaitLimitMs = 10000;

// Whether `device` is still listed as it was (same node and path).
bool IsStillPresent(const CliPlatform& platform, const PresentDevice& device);

// Waits, at most `limitMs`, for the device that left at `left` to be listed
// again: the same device by IsChosenDevice (on the same port where the
// platform tells ports, else with the same serial number, else on the same
// node), on a new node or on its old one once that has been seen gone.
// Other devices may come back meanwhile, this process's or another's, at
// addresses that this one had. Nothing when the limit runs out or the user
// interrupts.
std::optional<PresentDevice> WaitForReturn(const CliPlatform& platform, const PresentDevice& left,
                                           std::uint32_t limitMs);

}  // namespace vexo::cli
