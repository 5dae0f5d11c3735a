/*
 * Tells whether a device is still listed, and waits for a device that left to be listed again.
 * Each check takes a fresh survey of the platform's list.
 */
#include "cli/runs/device_return.h"

#include <algorithm>

#include "cli/runs/chosen_device_ports.h"

namespace vexo::cli {
namespace {

// Each look at the list waits at most this long for a notice, so that a
// notice that is missed costs no more.
constexpr std::uint32_t kLookEveryMs = 100;

}  // namespace

bool IsStillPresent(const CliPlatform& platform, const PresentDevice& device) {
  const std::vector<PresentDevice> present = SurveyDevices(platform.enumerator, platform.site);
  return std::any_of(present.begin(), present.end(), [&](const PresentDevice& other) {
    return other.info.deviceInstance == device.info.deviceInstance &&
           other.info.path == device.info.path;
  });
}

std::optional<PresentDevice> WaitForReturn(const CliPlatform& platform, const PresentDevice& left,
                                           std::uint32_t limitMs) {
  const std::uint64_t start = platform.clock.NowMs();
  bool seenGone = false;
  for (;;) {
    bool oldNodeListed = false;
    for (const PresentDevice& device : SurveyDevices(platform.enumerator, platform.site)) {
      if (!IsChosenDevice(left, device)) continue;
      // A match on a new node returns at once; a match on the old node returns only after some
      // survey missed it, so a device that has not yet left is not taken as back. Listed, missing,
      // listed returns on the third look.
      if (device.info.deviceInstance != left.info.deviceInstance || seenGone) return device;
      oldNodeListed = true;
    }
    seenGone = seenGone || !oldNodeListed;
    const std::uint64_t waited = platform.clock.NowMs() - start;
    if (waited >= limitMs || platform.interrupted()) return std::nullopt;
    // Waits for a notice for at most 100 ms or what is left of the limit: with a 10000 ms limit
    // and 9950 ms waited, it waits 50 ms.
    platform.notices.WaitForChange(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kLookEveryMs, limitMs - waited)));
  }
}

}  // namespace vexo::cli
