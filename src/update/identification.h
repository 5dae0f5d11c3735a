#pragma once

#include <cstdint>

#include "image/flash_geometry.h"

namespace vexo {

// The identity the driver's descriptor query reports for the family.
inline constexpr std::uint16_t kVexoVendorId = 0x0A4A;
inline constexpr std::uint16_t kVexoProductId = 0x6A02;
inline constexpr std::uint16_t kBlockDeviceRelease = 0x0100;
inline constexpr std::uint16_t kPagedDeviceRelease = 0x0200;

// The firmware variant whose paged device has the larger flash.
inline constexpr char kLargeFlashVariant = '4';

// The block device: 4096-byte blocks, written from index 8, installed from 2.
inline constexpr FlashGeometry kBlockGeometry{4096, 0x4000, 8, 2, 2, true};
// The paged device running variant '4'.
inline constexpr FlashGeometry kLargePagedGeometry{512, 0x1E000, 16, 16, 16, false};
// The paged device running any other variant.
inline constexpr FlashGeometry kPagedGeometry{512, 0xE000, 16, 16, 16, false};

}  // namespace vexo
