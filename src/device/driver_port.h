#pragma once

#include <cstdint>
#include <string>

namespace vexo {

// An open channel to the driver; kInvalidDriverHandle while closed.
using DriverHandle = std::intptr_t;
inline constexpr DriverHandle kInvalidDriverHandle = -1;

// The driver's I/O control channel, with DeviceIoControl semantics.
//
// Contract:
// - OpenChannel opens the channel named by an interface path followed by the
//   namespace suffix ("<path>\FW_UPDATE"); it returns kInvalidDriverHandle
//   when the name cannot be opened. It does not send any request.
// - IoControl sends one request synchronously and returns when the driver has
//   completed it. `buffer` is one buffer for input and output: the driver
//   reads its first inputSize bytes and may write up to outputSize bytes into
//   it; `buffer` may be null when both sizes are 0. bytesReturned receives the
//   number of bytes the driver reports (0 on failure). The result is whether
//   the driver completed the request successfully.
// - IoControl on an invalid or closed handle fails; it never blocks forever on
//   a device that has vanished.
// - LastOpenDenied answers whether the last OpenChannel failed because the
//   device is present but this user may not open it (no permission); false
//   after an open that succeeded or failed for any other reason (no such
//   device, the device gone, the driver not working).
// - CloseChannel closes an open handle; the handle is invalid afterwards.
// - ChannelText names what OpenChannel opens for `name`, as a person reads
//   it: the name itself where the platform opens that name, the device node
//   where a driver of this program's own stands in for the maker's.
// - SetRequestTimeLimit shortens the time each later request may wait for
//   the device: one that gets no answer within `ms` fails. The driver's own
//   limit holds where it is the shorter; kNoRequestTimeLimit lifts the
//   caller's. A driver whose limit is not its own to set keeps its own.
// - None of these throw, and none logs.
class DriverPort {
 public:
  virtual ~DriverPort() = default;

  virtual DriverHandle OpenChannel(const std::string& name) = 0;
  virtual bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                         std::uint32_t inputSize, std::uint32_t outputSize,
                         std::uint32_t& bytesReturned) = 0;
  virtual bool LastOpenDenied() const = 0;
  virtual void CloseChannel(DriverHandle handle) = 0;
  virtual std::string ChannelText(const std::string& name) const { return name; }
  virtual void SetRequestTimeLimit(std::uint32_t /*ms*/) {}
};

inline constexpr std::uint32_t kNoRequestTimeLimit = UINT32_MAX;

// Request codes: device type 0x22, buffered, any access: 0x220000 + 4 * function.
constexpr std::uint32_t DriverCode(std::uint32_t function) { return 0x220000 + 4 * function; }

// The namespace suffix of the firmware-update channel.
inline constexpr const char* kFirmwareUpdateSuffix = "\\FW_UPDATE";

}  // namespace vexo
