#pragma once

#include <cstdint>

namespace vexo {

// The flash layout of the current device, chosen by identification. Every
// procedure handles imageSize / pageSize pages; page n of the image lies at
// device page index <first index> + n.
struct FlashGeometry {
  std::uint32_t pageSize = 128;      // bytes per page (per block in block mode)
  std::uint32_t imageSize = 0x3800;  // bytes of flash holding the image
  std::int32_t writeIndex = 0;       // where the write procedures put page 0
  std::int32_t verifyIndex = 0;      // where verify reads page 0
  std::int32_t readIndex = 0;        // where the download reads page 0
  bool blockMode = false;            // block write with re-plug

  bool operator==(const FlashGeometry&) const = default;
};

// The geometry in force while no device is known.
inline constexpr FlashGeometry kDefaultGeometry{};

}  // namespace vexo
