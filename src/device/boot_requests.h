#pragma once

#include <array>
#include <cstdint>

namespace vexo {

class USBDevice;

// The vendor requests that the device's boot code answers. This is the one
// place that knows their request codes, directions and indexes; everything
// else sends them through these functions. All go to the device recipient
// with wValue 0.
inline constexpr std::uint8_t kBootRequestPage = 0x55;     // IN: read a page, OUT: write it
inline constexpr std::uint8_t kBootRequestVersion = 0x56;  // IN: 8-byte version reply
inline constexpr std::uint8_t kBootRequestRestart = 0x52;  // OUT, no data: leave the bus

inline constexpr std::uint16_t kVersionReplyLength = 8;
using VersionReply = std::array<std::uint8_t, kVersionReplyLength>;

// Reads the page stored at `index` into `data` (pageSize bytes of room).
// Index and page size travel as their low 16 bits (wIndex, wLength).
// `transferred`, when given, receives the data bytes received; a reply
// shorter than pageSize is still a successful transfer.
bool ReadPage(USBDevice& device, std::uint32_t index, std::uint8_t* data, std::uint32_t pageSize,
              std::uint16_t* transferred = nullptr);

// Writes pageSize bytes of `data` to the page at `index`; success means stored.
bool WritePage(USBDevice& device, std::uint32_t index, const std::uint8_t* data,
               std::uint32_t pageSize);

// Reads the 8-byte version reply into `reply`; bytes the device does not
// return are left as they were (callers pass a zeroed reply).
bool ReadVersion(USBDevice& device, VersionReply& reply);

// Asks the boot code to restart; on success the device leaves the bus.
// Only sends the request: USBDevice::RestartDevice does the withdrawal.
bool SendRestartRequest(USBDevice& device);

}  // namespace vexo
