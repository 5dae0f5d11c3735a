#pragma once

#include "device/interface_enumerator.h"
#include "platform/linux/udev_ptr.h"

namespace vexo {

// The driver's interface class on Linux: the present USB devices with the
// family's vendor id, whatever their product id (identification rejects
// foreign products). Each interface path is the device's usbfs node
// (/dev/bus/usb/BBB/DDD); its device instance is bus number << 16 | address
// (see DeviceInstanceOf); its port is the kernel's port path and its serial
// the device's, as the same scan read them. Index order follows the sysfs
// path. Any other interface class has no interfaces. Each call is one scan
// of the family's devices.
class UdevInterfaceEnumerator final : public InterfaceEnumerator {
 public:
  UdevInterfaceEnumerator();

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass& interfaceClass) override;
  // A node is present and started while udev lists a device of the family
  // with that bus number and address.
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;

 private:
  UdevPtr context_;
};

}  // namespace vexo
