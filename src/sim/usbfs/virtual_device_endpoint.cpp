/*
 * Relays one control transfer from the emulated usbfs bus to the VirtualDevice's boot code and
 * maps its status to the outcome the host sees; Options gives the bus the device's ids and its
 * return delay.
 */
#include "virtual_device_endpoint.h"

#include <algorithm>

namespace vexo::usbfs {

ControlAnswer VirtualDeviceEndpoint::HandleControl(const SetupPacket& setup,
                                                   std::span<const std::uint8_t> outData) {
  // Sized by wLength and zero-filled, so an IN reply can later be cut to what the device answered.
  std::vector<std::uint8_t> data(setup.length, 0);
  if (!setup.IsIn()) std::copy(outData.begin(), outData.end(), data.begin());
  const ControlResult result = device_.HandleControl(setup, data);
  ControlAnswer answer;
  switch (result.status) {
    case ControlStatus::kDone:
      answer.outcome = ControlOutcome::kComplete;
      break;
    case ControlStatus::kStall:
      answer.outcome = ControlOutcome::kStall;
      return answer;
    case ControlStatus::kVanished:
      answer.outcome = ControlOutcome::kVanish;
      return answer;
    case ControlStatus::kNoAnswer:
      answer.outcome = ControlOutcome::kNoAnswer;
      return answer;
    // Falls through to the data handling below, so a restart request still reports the bytes it
    // took.
    case ControlStatus::kRestarting:
      answer.outcome = ControlOutcome::kLeaveBus;
      break;
  }
  if (setup.IsIn()) {
    data.resize(std::min<std::size_t>(result.length, data.size()));
    answer.data = std::move(data);
  } else {
    answer.outTaken = result.length;
  }
  return answer;
}

UsbfsDeviceOptions VirtualDeviceEndpoint::Options(std::chrono::milliseconds returnDelay) const {
  UsbfsDeviceOptions options;
  options.identity = {device_.Vendor(), device_.Product(), device_.Release(), {}};
  options.returnDelay = returnDelay;
  return options;
}

}  // namespace vexo::usbfs
