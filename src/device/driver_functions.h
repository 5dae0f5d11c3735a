#pragma once

#include <cstdint>

namespace vexo {

// The driver's I/O control functions (request code = DriverCode(function)),
// with the buffer sizes each one takes. All integers in the buffers are
// little-endian.
namespace driver_function {

inline constexpr std::uint32_t kQuery0 = 0;               // output 64 bytes, reply unused
inline constexpr std::uint32_t kQuery1 = 1;               // output 64 bytes, reply unused
inline constexpr std::uint32_t kControlTransfer = 2;      // setup packet + data, in and out
inline constexpr std::uint32_t kStatusFlags = 14;         // output 8 bytes, first word = flags
inline constexpr std::uint32_t kPrepareFlashAccess = 37;  // no buffers
inline constexpr std::uint32_t kDeviceDescriptor = 38;    // 16 bytes in and out
inline constexpr std::uint32_t kQuery39 = 39;             // output 4 bytes, reply unused
inline constexpr std::uint32_t kDriverVersion = 41;       // output 4 bytes: the version word
inline constexpr std::uint32_t kParameterQuery = 52;      // 260 bytes in and out

// The updater's own functions, answered by its own drivers (the Linux one and
// the emulator's) and by the Windows port in front of the maker's driver,
// never sent to the maker's driver. A look at a device (a `list`, a `wait`)
// claims it shared with other looks, so that a look never keeps a procedure
// (which claims it alone, function 37) from its device for longer than the
// looks last. The numbers lie in the range that request codes leave to
// drivers other than the system's own (0x800 and up).
inline constexpr std::uint32_t kShareFlashAccess = 0x800;  // no buffers: a look's claim
// Who holds the claim that function 37 was refused: output 4 bytes, the
// first word 1 when looks only (or nobody any more) hold it, so that the
// procedure may wait for them; 0 when a procedure holds it or audio plays.
inline constexpr std::uint32_t kFlashAccessHolders = 0x801;

}  // namespace driver_function

inline constexpr std::uint32_t kOpenQueryReplySize = 64;  // functions 0 and 1
inline constexpr std::uint32_t kQuery39ReplySize = 4;
inline constexpr std::uint32_t kStatusReplySize = 8;
inline constexpr std::uint32_t kDescriptorSize = 16;
inline constexpr std::uint32_t kDriverVersionSize = 4;
inline constexpr std::uint32_t kParameterQuerySize = 260;  // parameter number, then the value
inline constexpr std::uint32_t kSetupPacketSize = 8;
inline constexpr std::uint32_t kHoldersReplySize = 4;  // the updater's function 0x801

// Parameter numbers of the parameter query.
inline constexpr std::uint32_t kParameterOpen = 45;
inline constexpr std::uint32_t kParameterFirmware = 22;

// Where the descriptor reply (the standard device descriptor without its
// bLength and bDescriptorType bytes) holds the fields the updater reads.
inline constexpr std::uint32_t kDescriptorVendorOffset = 6;
inline constexpr std::uint32_t kDescriptorProductOffset = 8;
inline constexpr std::uint32_t kDescriptorReleaseOffset = 10;

}  // namespace vexo
