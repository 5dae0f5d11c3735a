/*
 * USBDevice wraps one driver channel to a device interface. Open builds the channel name from the
 * interface path and suffix, opens it through the DriverPort and sends the queries a fresh channel
 * expects. Every later query goes through Request, which turns a function number into a request
 * code and fails while the channel is closed. ControlTransfer packs a setup packet and its data
 * into one buffer, and the version and status readers decode little-endian replies. Objects are
 * reference-counted, and RestartDevice hands the device to the listener's withdrawal, which may
 * end its life.
 */
#include "device/usb_device.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device/boot_requests.h"
#include "device/byte_order.h"
#include "device/device_listener.h"
#include "device/driver_functions.h"
#include "image/text_format.h"

namespace vexo {

USBDevice::USBDevice(DriverPort& driver, const std::string& interfacePath,
                     std::uint32_t deviceInstance)
    : driver_(driver), deviceInstance_(deviceInstance), interfacePath_(interfacePath) {}

USBDevice::~USBDevice() { Close(); }

bool USBDevice::Open() {
  if (IsOpen()) return true;
  const std::string name = interfacePath_ + kFirmwareUpdateSuffix;
  // The channel name must fit the fixed 260-unit path record with its
  // terminator; a longer one would name some other, truncated path.
  if (name.size() > kMaxInterfacePathLength) return false;
  handle_ = driver_.OpenChannel(name);
  // Set only when the open failed and the port reports a permission refusal, so a successful open
  // clears it.
  openDenied_ = !IsOpen() && driver_.LastOpenDenied();
  if (IsOpen()) {
    // The driver expects these queries on a fresh channel; their replies and
    // outcomes do not matter to the updater.
    std::uint8_t reply[kOpenQueryReplySize] = {};
    Request(driver_function::kQuery0, reply, 0, kOpenQueryReplySize);
    Request(driver_function::kQuery1, reply, 0, kOpenQueryReplySize);
    Request(driver_function::kQuery39, reply, 0, kQuery39ReplySize);
    QueryParameter(kParameterOpen);
  }
  return IsOpen();
}

void USBDevice::Close() {
  if (!IsOpen()) return;
  driver_.CloseChannel(handle_);
  handle_ = kInvalidDriverHandle;
}

// When the count reaches zero the object deletes itself, so the caller must not touch it after
// this call.
void USBDevice::Release() {
  if (--referenceCount_ == 0) delete this;
}

bool USBDevice::ControlTransfer(std::uint8_t direction, std::uint8_t requestType,
                                std::uint8_t recipient, std::uint8_t request, std::uint16_t value,
                                std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                std::uint16_t* transferred) {
  const bool in = direction == kDirectionIn;
  if (!in) transferred = nullptr;  // only IN transfers report what they received
  if (transferred != nullptr) *transferred = 0;
  if (!IsOpen()) return false;

  // The driver takes the setup packet and data in one buffer: a length of 18 gives 26 bytes, and a
  // 16-bit length cannot overflow the 32-bit size.
  const std::uint32_t size = kSetupPacketSize + length;
  // The trailing () zeroes the buffer, so an IN transfer sends zeros after the setup packet.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]());
  if (!buffer) return false;
  // The request-type byte is the three parts ORed together, so each argument must carry only its
  // own bits.
  buffer[0] = static_cast<std::uint8_t>(direction | requestType | recipient);
  buffer[1] = request;
  StoreLe16(&buffer[2], value);
  StoreLe16(&buffer[4], index);
  StoreLe16(&buffer[6], length);
  if (direction == kDirectionOut && data != nullptr && length > 0) {
    std::memcpy(&buffer[kSetupPacketSize], data, length);
  }

  std::uint32_t reported = 0;
  const bool ok = Request(driver_function::kControlTransfer, buffer.get(), size, size, &reported);
  // The driver's count includes the setup packet.
  const std::uint32_t received = reported < kSetupPacketSize ? 0 : reported - kSetupPacketSize;
  if (ok && in) {
    // Clamped to the requested length: reported 26 with length 18 gives 18, and a reported 5 gives
    // 0.
    const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, received));
    if (transferred != nullptr) *transferred = count;
    if (data != nullptr && count > 0) std::memcpy(data, &buffer[kSetupPacketSize], count);
  }
  return ok;
}

bool USBDevice::GetDeviceDescriptor(std::array<std::uint8_t, 16>& descriptor) {
  if (!IsOpen()) return false;
  // The zeroed array is also the request's input, and the reply overwrites it in place.
  descriptor.fill(0);
  return Request(driver_function::kDeviceDescriptor, descriptor.data(), kDescriptorSize,
                 kDescriptorSize);
}

bool USBDevice::GetDriverVersion(FirmwareVersion& version) {
  version = FirmwareVersion{};
  std::uint8_t reply[kDriverVersionSize] = {};
  if (!Request(driver_function::kDriverVersion, reply, 0, kDriverVersionSize)) return false;
  // The version bytes run from most to least significant: the word 0x01020304 reads as 1.2.3.4.
  const std::uint32_t word = LoadLe32(reply);
  version.major = static_cast<std::int32_t>((word >> 24) & 0xFF);
  version.minor = static_cast<std::int32_t>((word >> 16) & 0xFF);
  version.patch = static_cast<std::int32_t>((word >> 8) & 0xFF);
  version.build = static_cast<std::int32_t>(word & 0xFF);
  return true;
}

bool USBDevice::GetFirmwareVersion(FirmwareVersion& version) {
  version = FirmwareVersion{};
  if (!IsOpen()) return false;
  VersionReply reply{};
  if (!ReadVersion(*this, reply)) return false;
  // The third byte holds minor and patch as tens and units: 23 gives minor 2, patch 3 and the text
  // "major.2.3".
  version.variant = static_cast<char>(reply[0]);
  version.major = reply[1];
  version.minor = reply[2] / 10;
  version.patch = reply[2] % 10;
  version.text = FormatText("%d.%d.%d", version.major, version.minor, version.patch);
  // The parameter query's outcome is ignored and does not affect the result.
  QueryParameter(kParameterFirmware);
  return true;
}

bool USBDevice::PrepareFlashAccess() {
  // No open check is needed here, because Request already fails while the channel is closed.
  return Request(driver_function::kPrepareFlashAccess, nullptr, 0, 0);
}

bool USBDevice::RestartDevice() {
  if (!IsOpen()) return false;
  const bool accepted = SendRestartRequest(*this);
  // The withdrawal may destroy this object: nothing of it is read afterwards.
  if (accepted) WithdrawDevice(this);
  return accepted;
}

bool USBDevice::QueryStatusFlags(std::uint32_t& flags) {
  flags = 0;
  std::uint8_t reply[kStatusReplySize] = {};
  if (!Request(driver_function::kStatusFlags, reply, 0, kStatusReplySize)) return false;
  // Only the first word of the 8-byte reply is read, and it holds the flags.
  flags = LoadLe32(reply);
  return true;
}

bool USBDevice::Request(std::uint32_t function, std::uint8_t* buffer, std::uint32_t inputSize,
                        std::uint32_t outputSize, std::uint32_t* bytesReturned) {
  if (!IsOpen()) return false;
  std::uint32_t returned = 0;
  const bool ok =
      driver_.IoControl(handle_, DriverCode(function), buffer, inputSize, outputSize, returned);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok;
}

void USBDevice::QueryParameter(std::uint32_t parameter) {
  // The parameter number goes in the first word and the rest stays zero. The reply is discarded.
  std::uint8_t buffer[kParameterQuerySize] = {};
  StoreLe32(buffer, parameter);
  Request(driver_function::kParameterQuery, buffer, kParameterQuerySize, kParameterQuerySize);
}

}  // namespace vexo
