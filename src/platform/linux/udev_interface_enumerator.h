#pragma once

#include "device/interface_enumerator.h"
#include "platform/linux/udev_ptr.h"

namespace vexo {

// The driver's interface class on Linux: the present USB devices with the
// family's vendor id, whatever their product id (identification rejects
// foreign products). Each interface path is the device's usbfs node
// (/dev/bus/usb/BBB/DDD); its device instance is bus number << 16 | address
// (see DeviceInstanceOf). Index order follows the sysfs path. Any other
// interface class has no interfaces.
class UdevInterfaceEnumerator final : public InterfaceEnumerator {
 public:
  UdevInterfaceEnumerator();

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  // A node is present and started while udev lists a device of the family
  // with that bus number and address.
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;

 private:
  UdevPtr context_;
};

}  // namespace vexo
