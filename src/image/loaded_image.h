#pragma once

#include <cstdint>

#include "image/firmware_version.h"

namespace vexo {

// The image that any variant of a device may take (see LoadImageFile).
inline constexpr std::uint32_t kAnyVariantMarker = 0x123455aa;

// What the image region of the work area holds.
struct LoadedImage {
  std::uint32_t length = 0;  // data bytes rounded up to whole pages; 0 = none
  FirmwareVersion version;   // from the image header; valid while length != 0
  std::uint32_t imageMarker = 0;
};

}  // namespace vexo
