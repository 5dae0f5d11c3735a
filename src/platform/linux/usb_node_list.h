#pragma once

#include <libudev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/update_history.h"

namespace vexo {

// The USB vendor id of the device family.
inline constexpr std::uint16_t kVexoUsbVendorId = 0x0A4A;

// One USB device (not interface) as udev sees it.
struct UsbNode {
  std::string syspath;  // e.g. /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1
  std::string devnode;  // e.g. /dev/bus/usb/001/002; empty when udev names none
  std::uint32_t busNumber = 0;
  std::uint32_t deviceAddress = 0;
  bool complete = false;  // devnode, bus number and address were all read
  // The kernel's name of the device: its port path ("1-2.3": bus 1, port 2
  // of the root hub, port 3 of the hub there). It names the socket, so it
  // stays the same when the device leaves and returns at a new address.
  std::string portPath;
  // The device's serial number (its string descriptor), empty when it
  // reports none or one that is not plain printable ASCII.
  std::string serial;
};

// The device instance of a node: bus number and address, which together name
// one present device and stay fixed while it is present. A device that
// leaves and returns gets a new address, so a waiter on the old instance
// sees it gone even when it returns quickly at the same port (a hash of the
// sysfs path would not change and would hide the restart).
constexpr std::uint32_t DeviceInstanceOf(std::uint32_t busNumber, std::uint32_t deviceAddress) {
  return (busNumber << 16) | (deviceAddress & 0xFFFF);
}

// The present USB devices of one vendor, in sysfs path order (stable while
// the set of devices does not change). An empty list when udev cannot be asked.
std::vector<UsbNode> ListUsbNodes(udev* context, std::uint16_t vendorId);

// The present USB device whose device node is `devnode`, of any vendor.
std::optional<UsbNode> FindUsbNodeByDevnode(udev* context, const std::string& devnode);

// How much this process has asked udev so far: the scans of a subsystem
// and the device records read from them, over all threads.
struct UdevReads {
  std::uint64_t scans = 0;
  std::uint64_t devices = 0;
};
UdevReads CountUdevReads();

// The names of the device at `devnode` as the tool gives them in its list
// and its history: its bus number and address ("001:004"), port path and
// serial number; a part udev does not tell stays empty.
DeviceSelector UsbDeviceSelector(udev* context, const std::string& devnode);

// The numbers of the sound cards whose sysfs device lies under `syspath`.
std::vector<int> ListSoundCardsUnder(udev* context, const std::string& syspath);

}  // namespace vexo
