#include "cli/device_return.h"

#include <algorithm>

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
                                           const std::vector<std::uint32_t>& others,
                                           std::uint32_t limitMs, bool byName) {
  const std::uint64_t start = platform.clock.NowMs();
  bool seenGone = false;
  const auto isOther = [&](const PresentDevice& device) {
    // Other devices may come back meanwhile (this run's, or another
    // updater's): where the port is known, only a device on it is this one.
    if (!left.port.empty()) return device.port != left.port;
    if (byName && !left.serial.empty()) return device.serial != left.serial;
    return std::find(others.begin(), others.end(), device.info.deviceInstance) != others.end();
  };
  for (;;) {
    bool oldNodeListed = false;
    for (const PresentDevice& device : SurveyDevices(platform.enumerator, platform.site)) {
      if (isOther(device)) continue;
      if (device.info.deviceInstance != left.info.deviceInstance || seenGone) return device;
      oldNodeListed = true;
    }
    seenGone = seenGone || !oldNodeListed;
    const std::uint64_t waited = platform.clock.NowMs() - start;
    if (waited >= limitMs || platform.interrupted()) return std::nullopt;
    platform.notices.WaitForChange(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kLookEveryMs, limitMs - waited)));
  }
}

}  // namespace vexo::cli
