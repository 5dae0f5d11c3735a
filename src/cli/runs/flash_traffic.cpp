/*
 * Reads each control transfer that reached the driver from its setup packet. It records which page
 * writes reached the device, which of them a later read-back returned unchanged, and whether a
 * restart was accepted.
 */
#include "cli/runs/flash_traffic.h"

#include <algorithm>

#include "device/boot_requests.h"
#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "device/driver_port.h"
#include "device/usb_device.h"

namespace vexo::cli {

// A control transfer carries its setup packet first (direction and type,
// request, value, index, length), then its data.
void FlashTraffic::Note(std::uint32_t code, const std::uint8_t* buffer, std::uint32_t inputSize,
                        bool ok, std::uint32_t bytesReturned) {
  if (code != DriverCode(driver_function::kControlTransfer) || buffer == nullptr ||
      inputSize < kSetupPacketSize) {
    return;
  }
  const bool in = (buffer[0] & kDirectionIn) != 0;
  const std::uint8_t request = buffer[1];
  const std::uint32_t index = LoadLe16(&buffer[4]);
  const std::uint32_t length = LoadLe16(&buffer[6]);
  const std::uint8_t* data = buffer + kSetupPacketSize;
  if (request == kBootRequestRestart && !in) {
    restartAccepted_ = restartAccepted_ || ok;
  } else if (request == kBootRequestPage && !in) {
    written_ = true;
    // Each write drops what was held for its index, whether or not it succeeded, so only the
    // latest write's bytes can be confirmed. Those bytes are held only when the buffer carries all
    // length bytes.
    unconfirmed_.erase(index);
    if (ok && inputSize >= kSetupPacketSize + length) {
      unconfirmed_.emplace(index, std::vector<std::uint8_t>(data, data + length));
    }
  } else if (request == kBootRequestPage && ok && inputSize >= kSetupPacketSize + length &&
             bytesReturned >= kSetupPacketSize + length) {
    const auto page = unconfirmed_.find(index);
    if (page == unconfirmed_.end() || page->second.size() != length ||
        !std::equal(page->second.begin(), page->second.end(), data)) {
      return;
    }
    unconfirmed_.erase(page);
    // The highest confirmed index wins: confirming 3 and then 2 leaves 3.
    lastConfirmed_ = std::max(lastConfirmed_.value_or(index), index);
  }
}

}  // namespace vexo::cli
