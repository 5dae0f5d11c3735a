#pragma once

#include <cstdint>
#include <string>

#include "image/firmware_version.h"

namespace vexo {

// The image that any variant of a device may take (see LoadImageFile).
inline constexpr std::uint32_t kAnyVariantMarker = 0x123455aa;

// What the image region of the work area holds.
struct LoadedImage {
  std::uint32_t length = 0;  // data bytes rounded up to whole pages; 0 = none
  FirmwareVersion version;   // from the image header; valid while length != 0
  std::uint32_t imageMarker = 0;
  // The file the image was loaded from, as it was read: its size and its
  // SHA-256 (64 lowercase hexadecimal digits); valid while length != 0.
  std::uint64_t fileSize = 0;
  std::string fileSha256;
};

}  // namespace vexo
