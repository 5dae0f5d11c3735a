#pragma once

#include <optional>
#include <string>

#include "image/firmware_version.h"

namespace vexo::cli {

// The tool's guard against a write that would take a device back to older
// firmware, or give it the firmware it runs already: the image's version
// against the device's, by major, minor and patch. Only an image of the
// same numbers and the same variant letter is the same firmware; one of the
// same numbers for another variant (a paged device of the smaller layout
// takes images of any variant) is neither older nor the same.
//
// Answers the refusal's text, or nothing when the write may go on.
std::optional<std::string> RefuseByVersion(const FirmwareVersion& device,
                                           const FirmwareVersion& image, bool allowOlder,
                                           bool allowReinstall);

}  // namespace vexo::cli
