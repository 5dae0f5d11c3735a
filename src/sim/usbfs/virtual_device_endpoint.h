#pragma once

#include <chrono>

#include "control_endpoint.h"
#include "sim/virtual_device.h"
#include "usbfs_testbed.h"

namespace vexo::usbfs {

// Endpoint 0 of a VirtualDevice on the emulated usbfs bus: its boot code
// answers the control transfers, and its outcome becomes what the host sees
// (a stall, a restart that takes the device off the bus, a device that
// vanishes with the request pending). The device's fault rules apply as
// they are; the testbed's endpoint mutex guards the device.
class VirtualDeviceEndpoint final : public ControlEndpoint {
 public:
  explicit VirtualDeviceEndpoint(VirtualDevice& device) : device_(device) {}

  ControlAnswer HandleControl(const SetupPacket& setup,
                              std::span<const std::uint8_t> outData) override;
  // The boot code starts: blocks staged before the device left are installed.
  void PowerUp() override { device_.PowerUp(); }

  // The device's identity, and how long it stays away after a restart (a
  // slow return is a long delay).
  UsbfsDeviceOptions Options(std::chrono::milliseconds returnDelay) const;

 private:
  VirtualDevice& device_;
};

}  // namespace vexo::usbfs
