/*
 * Decides whether an image's firmware may be written over what the device runs. The version
 * triples are compared as tuples, and each refusal text names the option that overrides it.
 */
#include "cli/commands/version_guard.h"

#include <tuple>

#include "cli/runs/device_survey.h"

namespace vexo::cli {

std::optional<std::string> RefuseByVersion(const FirmwareVersion& device,
                                           const FirmwareVersion& image, bool allowOlder,
                                           bool allowReinstall) {
  const auto deviceNumbers = std::tie(device.major, device.minor, device.patch);
  const auto imageNumbers = std::tie(image.major, image.minor, image.patch);
  // std::tie compares lexicographically, so a device on 2.1.0 against an image of 2.0.9 gives
  // (2,0,9) < (2,1,0), which counts as older.
  if (imageNumbers < deviceNumbers && !allowOlder) {
    return "the image holds firmware " + VersionText(image) + ", older than the device's " +
           VersionText(device) + "; give --allow-older to write it all the same";
  }
  // Equal numbers with a different variant fail both tests and are allowed.
  if (imageNumbers == deviceNumbers && image.variant == device.variant && !allowReinstall) {
    return "the device runs firmware " + VersionText(device) +
           " already, the image's version; give --allow-reinstall to write it again";
  }
  return std::nullopt;
}

}  // namespace vexo::cli
