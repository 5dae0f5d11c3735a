#include "device/boot_requests.h"

#include "device/usb_device.h"

namespace vexo {

namespace {

// Page indexes and sizes are 32-bit in the flash geometry; the setup packet
// carries their low 16 bits.
std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

}  // namespace

bool ReadPage(USBDevice& device, std::uint32_t index, std::uint8_t* data, std::uint32_t pageSize,
              std::uint16_t* transferred) {
  return device.ControlTransfer(kDirectionIn, kRequestTypeVendor, kRecipientDevice,
                                kBootRequestPage, 0, Low16(index), data, Low16(pageSize),
                                transferred);
}

bool WritePage(USBDevice& device, std::uint32_t index, const std::uint8_t* data,
               std::uint32_t pageSize) {
  // An OUT transfer only reads from its data buffer.
  return device.ControlTransfer(kDirectionOut, kRequestTypeVendor, kRecipientDevice,
                                kBootRequestPage, 0, Low16(index), const_cast<std::uint8_t*>(data),
                                Low16(pageSize));
}

bool ReadVersion(USBDevice& device, VersionReply& reply) {
  return device.ControlTransfer(kDirectionIn, kRequestTypeVendor, kRecipientDevice,
                                kBootRequestVersion, 0, 0, reply.data(), kVersionReplyLength);
}

bool SendRestartRequest(USBDevice& device) {
  return device.ControlTransfer(kDirectionOut, kRequestTypeVendor, kRecipientDevice,
                                kBootRequestRestart, 0, 0, nullptr, 0);
}

}  // namespace vexo
