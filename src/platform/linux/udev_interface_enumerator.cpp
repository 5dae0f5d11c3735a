/*
 * Answers the interface enumerator from udev scans of the family's USB devices. Each method calls
 * ListUsbNodes afresh, so nothing is kept between calls and an index means something only while
 * the set of devices stays the same. Nodes lacking a devnode, bus number or address are left out
 * of ListInterfaces and GetNodeStatus, but InterfaceAt reports them as kDetailFailed at their
 * index.
 */
#include "platform/linux/udev_interface_enumerator.h"

#include "platform/linux/usb_node_list.h"

namespace vexo {
namespace {

InterfaceInfo InterfaceOf(const UsbNode& node) {
  return InterfaceInfo{.path = node.devnode,
                       .deviceInstance = DeviceInstanceOf(node.busNumber, node.deviceAddress),
                       .port = node.portPath,
                       .serial = node.serial};
}

}  // namespace

// When udev_new fails, context_ is null and every scan lists nothing, so each query reports no
// devices.
UdevInterfaceEnumerator::UdevInterfaceEnumerator() : context_(udev_new()) {}

EnumerationResult UdevInterfaceEnumerator::InterfaceAt(const InterfaceClass& interfaceClass,
                                                       std::uint32_t index, InterfaceInfo& info) {
  // Any other class ends the enumeration already at index 0.
  if (interfaceClass != kVexoInterfaceClass) return EnumerationResult::kEnd;
  std::vector<UsbNode> nodes = ListUsbNodes(context_.get(), kVexoUsbVendorId);
  if (index >= nodes.size()) return EnumerationResult::kEnd;
  const UsbNode& node = nodes[index];
  // An incomplete node keeps its index, so a caller can go on to index + 1 instead of meeting the
  // end early.
  if (!node.complete) return EnumerationResult::kDetailFailed;
  info = InterfaceOf(node);
  return EnumerationResult::kFound;
}

// One scan, whatever the number of devices.
std::vector<InterfaceInfo> UdevInterfaceEnumerator::ListInterfaces(
    const InterfaceClass& interfaceClass) {
  std::vector<InterfaceInfo> interfaces;
  if (interfaceClass != kVexoInterfaceClass) return interfaces;
  for (const UsbNode& node : ListUsbNodes(context_.get(), kVexoUsbVendorId)) {
    if (node.complete) interfaces.push_back(InterfaceOf(node));
  }
  return interfaces;
}

bool UdevInterfaceEnumerator::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  for (const UsbNode& node : ListUsbNodes(context_.get(), kVexoUsbVendorId)) {
    if (node.complete && DeviceInstanceOf(node.busNumber, node.deviceAddress) == deviceInstance) {
      // udev tells nothing finer than presence, so a complete listed node is reported as loaded
      // and started.
      status = kNodeDriverLoaded | kNodeStarted;
      return true;
    }
  }
  return false;
}

}  // namespace vexo
