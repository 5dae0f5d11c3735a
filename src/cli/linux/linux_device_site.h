#pragma once

#include "cli/cli_platform.h"
#include "platform/linux/udev_ptr.h"

namespace vexo::cli {

// Devices on Linux: an interface path is the device's usbfs node
// /dev/bus/usb/BBB/DDD, which names its bus and address; the user may open
// the device when the node is readable and writable for them (the udev rule
// of the family grants that to the user of the active local session, or
// the group plugdev). Its port path and serial number are udev's, found by
// the node.
class LinuxDeviceSite final : public DeviceSite {
 public:
  LinuxDeviceSite();
  std::optional<DeviceLocation> Locate(const InterfaceInfo& info) const override;
  bool MayOpen(const InterfaceInfo& info, std::string& fix) const override;
  std::string PortPath(const InterfaceInfo& info) const override;
  std::string SerialNumber(const InterfaceInfo& info) const override;

 private:
  UdevPtr context_;
};

}  // namespace vexo::cli
