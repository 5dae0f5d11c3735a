#include "platform/linux/usb_node_list.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/udev_ptr.h"

namespace vexo {
namespace {

// Parses a sysfs attribute as a number in the given base; sysfs values may
// end with a newline or spaces.
std::optional<std::uint32_t> ParseAttribute(const char* text, int base) {
  if (text == nullptr) return std::nullopt;
  std::string_view view(text);
  while (!view.empty() && (view.back() == '\n' || view.back() == ' ')) view.remove_suffix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value, base);
  if (error != std::errc() || end != view.data() + view.size() || view.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> Attribute(udev_device* device, const char* name, int base) {
  return ParseAttribute(udev_device_get_sysattr_value(device, name), base);
}

// A name the device gave may hold anything: it is kept only when it is
// plain printable ASCII without blanks, so that it can be shown and typed.
std::string PlainName(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  while (!view.empty() && (view.back() == '\n' || view.back() == ' ')) view.remove_suffix(1);
  if (view.size() > 126) return {};
  for (const char c : view) {
    if (c <= ' ' || c > '~') return {};
  }
  return std::string(view);
}

UsbNode ReadNode(udev_device* device) {
  UsbNode node;
  node.syspath = udev_device_get_syspath(device);
  const char* devnode = udev_device_get_devnode(device);
  if (devnode != nullptr) node.devnode = devnode;
  auto bus = Attribute(device, "busnum", 10);
  auto address = Attribute(device, "devnum", 10);
  if (bus) node.busNumber = *bus;
  if (address) node.deviceAddress = *address;
  node.complete = devnode != nullptr && bus && address;
  node.portPath = PlainName(udev_device_get_sysname(device));
  node.serial = PlainName(udev_device_get_sysattr_value(device, "serial"));
  return node;
}

bool IsUsbDevice(udev_device* device) {
  const char* devtype = udev_device_get_devtype(device);
  return devtype != nullptr && std::string_view(devtype) == "usb_device";
}

std::atomic<std::uint64_t> scans{0};
std::atomic<std::uint64_t> devicesRead{0};

// Calls visit(device) for every present device of a subsystem (with the
// attributes `name` and `name2` of the values given, when given).
template <typename Visit>
void ForEachDevice(udev* context, const char* subsystem, Visit visit, const char* name = nullptr,
                   const char* value = nullptr, const char* name2 = nullptr,
                   const char* value2 = nullptr) {
  if (context == nullptr) return;
  UdevEnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return;
  if (udev_enumerate_add_match_subsystem(enumerate.get(), subsystem) < 0) return;
  if (name != nullptr && udev_enumerate_add_match_sysattr(enumerate.get(), name, value) < 0) return;
  if (name2 != nullptr && udev_enumerate_add_match_sysattr(enumerate.get(), name2, value2) < 0) {
    return;
  }
  scans.fetch_add(1, std::memory_order_relaxed);
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    devicesRead.fetch_add(1, std::memory_order_relaxed);
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
}

// The bus number and address that a usbfs node's name tells:
// /dev/bus/usb/BBB/DDD.
std::optional<std::pair<std::uint32_t, std::uint32_t>> UsbfsPlace(std::string_view devnode) {
  constexpr std::string_view kUsbfs = "/dev/bus/usb/";
  if (!devnode.starts_with(kUsbfs)) return std::nullopt;
  devnode.remove_prefix(kUsbfs.size());
  const std::size_t slash = devnode.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto bus = ParseAttribute(std::string(devnode.substr(0, slash)).c_str(), 10);
  const auto address = ParseAttribute(std::string(devnode.substr(slash + 1)).c_str(), 10);
  if (!bus || !address) return std::nullopt;
  return std::pair{*bus, *address};
}

}  // namespace

UdevReads CountUdevReads() {
  return {scans.load(std::memory_order_relaxed), devicesRead.load(std::memory_order_relaxed)};
}

// Only the family's devices are read: udev leaves out the others (and every
// interface, which has no vendor id) as it scans.
std::vector<UsbNode> ListUsbNodes(udev* context, std::uint16_t vendorId) {
  std::vector<UsbNode> nodes;
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
  ForEachDevice(
      context, "usb",
      [&](udev_device* device) {
        if (!IsUsbDevice(device)) return;
        if (Attribute(device, "idVendor", 16) != vendorId) return;
        nodes.push_back(ReadNode(device));
      },
      "idVendor", vendor);
  std::sort(nodes.begin(), nodes.end(),
            [](const UsbNode& a, const UsbNode& b) { return a.syspath < b.syspath; });
  return nodes;
}

// A usbfs node's name tells its bus number and address: only the device
// with those is read. Any other name: every USB device is looked at.
std::optional<UsbNode> FindUsbNodeByDevnode(udev* context, const std::string& devnode) {
  std::optional<UsbNode> found;
  const auto visit = [&](udev_device* device) {
    if (found || !IsUsbDevice(device)) return;
    const char* node = udev_device_get_devnode(device);
    if (node != nullptr && devnode == node) found = ReadNode(device);
  };
  const auto place = UsbfsPlace(devnode);
  if (!place) {
    ForEachDevice(context, "usb", visit);
    return found;
  }
  const std::string busText = std::to_string(place->first);
  const std::string addressText = std::to_string(place->second);
  ForEachDevice(context, "usb", visit, "busnum", busText.c_str(), "devnum", addressText.c_str());
  return found;
}

DeviceSelector UsbDeviceSelector(udev* context, const std::string& devnode) {
  const std::optional<UsbNode> node = FindUsbNodeByDevnode(context, devnode);
  if (!node) return {};
  char location[16] = "";
  if (node->complete) {
    std::snprintf(location, sizeof location, "%03u:%03u", node->busNumber % 1000,
                  node->deviceAddress % 1000);
  }
  return DeviceSelector{.location = location, .port = node->portPath, .serial = node->serial};
}

std::vector<int> ListSoundCardsUnder(udev* context, const std::string& syspath) {
  std::vector<int> cards;
  const std::string prefix = syspath + "/";
  ForEachDevice(context, "sound", [&](udev_device* device) {
    std::string_view path = udev_device_get_syspath(device);
    std::string_view name = udev_device_get_sysname(device);
    if (!path.starts_with(prefix) || !name.starts_with("card")) return;
    name.remove_prefix(4);
    int number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc() && end == name.data() + name.size()) cards.push_back(number);
  });
  return cards;
}

}  // namespace vexo
