/*
 * Builds what umockdev needs to show one emulated USB device: the raw descriptor bytes, and the
 * text records that its add-from-string call reads ("P:" path, "N:" node contents, "E:"
 * properties, "A:" attributes, "H:" binary attributes). Every path and number comes from a
 * UsbPlacement (port and address on bus 1) and a UsbIdentity. The device, interface and sound card
 * records are separate strings, and the interface and card paths nest under the device's sysfs
 * path.
 */
#include "usb_node_description.h"

#include <cstdio>

namespace vexo::usbfs {
namespace {

// Low byte first, as USB descriptors store words: 0x0A4A appends 4A then 0A.
void AppendLe16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Two upper-case digits per byte with no separator, so {0x12, 0x01} gives "1201".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Arguments the format does not use are ignored. Output longer than 63 characters is cut short.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

std::vector<std::uint8_t> BuildDescriptors(const UsbIdentity& identity) {
  std::vector<std::uint8_t> bytes = {18, 0x01};  // device descriptor
  AppendLe16(bytes, 0x0200);                     // bcdUSB
  // Device class, subclass and protocol 0, then a 64-byte maximum packet size for endpoint 0.
  bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 64});
  AppendLe16(bytes, identity.vendorId);
  AppendLe16(bytes, identity.productId);
  AppendLe16(bytes, identity.release);
  bytes.insert(bytes.end(), {1, 2, 0, 1});  // strings, one configuration
  bytes.insert(bytes.end(), {9, 0x02});     // configuration descriptor
  // Nine configuration bytes plus nine interface bytes. This length must change if endpoint or
  // other descriptors are added.
  AppendLe16(bytes, 18);                    // wTotalLength
  // One interface, configuration value 1, no string, bus-powered (bit 7 set), and 50 × 2 mA = 100
  // mA.
  bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});
  // Interface 0, alternate setting 0, no endpoints besides 0, vendor-specific class 0xFF. The
  // whole result is 36 bytes.
  bytes.insert(bytes.end(), {9, 0x04, 0, 0, 0, 0xFF, 0, 0, 0});  // interface descriptor
  return bytes;
}

std::string SysfsPathOf(const UsbPlacement& placement) {
  return Format("/devices/usb1/1-%u", placement.port);
}

std::string DevnodeOf(const UsbPlacement& placement) {
  // Address 5 gives "/dev/bus/usb/001/005".
  return Format("/dev/bus/usb/001/%03u", placement.address);
}

std::string InterfacePathOf(const UsbPlacement& placement) {
  // Port 3 gives "/devices/usb1/1-3/1-3:1.0".
  return SysfsPathOf(placement) + Format("/1-%u:1.0", placement.port);
}

std::string DescribeDevice(const UsbIdentity& identity, const UsbPlacement& placement) {
  const unsigned address = placement.address;
  const std::string devnode = DevnodeOf(placement);
  std::string text = "P: " + SysfsPathOf(placement) + "\n";
  // substr(5) drops "/dev/", so the node is named relative to /dev, and its contents are the
  // descriptors in hex.
  text += "N: " + devnode.substr(5) + "=" + Hex(BuildDescriptors(identity)) + "\n";
  text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
  text += "E: DEVNAME=" + devnode + "\n";
  text += Format("E: BUSNUM=001\nE: DEVNUM=%03u\n", address);
  // Unpadded, unlike the attributes below: the defaults give "a4a/6a02/200".
  text += Format("E: PRODUCT=%x/%x/%x\n", identity.vendorId, identity.productId, identity.release);
  // usbfs minor numbers: 128 per bus, address - 1 within it.
  text += Format("A: dev=189:%u\n", address - 1);
  text += Format("A: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=%04x\n", identity.vendorId,
                 identity.productId, identity.release);
  text += Format("A: busnum=1\nA: devnum=%u\n", address);
  text += "A: speed=480\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n";
  if (!identity.serial.empty()) text += "A: serial=" + identity.serial + "\n";
  text += "H: descriptors=" + Hex(BuildDescriptors(identity)) + "\n";
  return text;
}

std::string DescribeInterface(const UsbPlacement& placement) {
  std::string text = "P: " + InterfacePathOf(placement) + "\n";
  text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
  text += "A: bInterfaceNumber=00\nA: bInterfaceClass=ff\n";
  return text;
}

std::string DescribeSoundCard(const UsbPlacement& placement, int cardNumber) {
  const unsigned number = static_cast<unsigned>(cardNumber);
  std::string text = "P: " + InterfacePathOf(placement) + Format("/sound/card%u\n", number);
  text += "E: SUBSYSTEM=sound\n";
  text += Format("A: number=%u\n", number);
  return text;
}

}  // namespace vexo::usbfs
