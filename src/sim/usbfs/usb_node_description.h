#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::usbfs {

// What the host sees of a device in sysfs before talking to it.
struct UsbIdentity {
  std::uint16_t vendorId = 0x0A4A;
  std::uint16_t productId = 0x6A02;
  std::uint16_t release = 0x0200;  // bcdDevice
  std::string serial;              // the "serial" attribute; none when empty
};

// Where a device sits: bus 1, a root port, and the address the bus gave it.
struct UsbPlacement {
  std::uint32_t port = 1;     // the device is 1-<port>
  std::uint32_t address = 2;  // 2..127; 1 is the root hub
};

// The device, configuration and interface descriptors (one vendor-specific
// interface), as the "descriptors" sysfs file and the usbfs node hold them.
std::vector<std::uint8_t> BuildDescriptors(const UsbIdentity& identity);

std::string SysfsPathOf(const UsbPlacement& placement);      // /devices/usb1/1-<port>
std::string DevnodeOf(const UsbPlacement& placement);        // /dev/bus/usb/001/<address>
std::string InterfacePathOf(const UsbPlacement& placement);  // <sysfs path>/1-<port>:1.0

// The umockdev description of the device, of its interface, and of a sound
// card on that interface.
std::string DescribeDevice(const UsbIdentity& identity, const UsbPlacement& placement);
std::string DescribeInterface(const UsbPlacement& placement);
std::string DescribeSoundCard(const UsbPlacement& placement, int cardNumber);

}  // namespace vexo::usbfs
