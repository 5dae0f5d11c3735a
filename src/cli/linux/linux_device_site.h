#pragma once

#include "cli/cli_platform.h"

namespace vexo::cli {

// Devices on Linux: an interface path is the device's usbfs node
// /dev/bus/usb/BBB/DDD, which names its bus and address; the user may open
// the device when the node is readable and writable for them (the udev rule
// of the family grants that to the user of the active local session, or
// the group plugdev). Its port path and serial number are udev's, as the
// scan that listed the node read them (DeviceSite's defaults).
class LinuxDeviceSite final : public DeviceSite {
 public:
  std::optional<DeviceLocation> Locate(const InterfaceInfo& info) const override;
  bool MayOpen(const InterfaceInfo& info, std::string& fix) const override;
};

}  // namespace vexo::cli
