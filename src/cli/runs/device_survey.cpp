/*
 * Builds the list of attached devices with their location, port and serial number, and matches
 * --device selectors against them. It also formats the device, version and layout texts that the
 * tool prints.
 */
#include "cli/runs/device_survey.h"

#include "image/text_format.h"

namespace vexo::cli {

std::vector<PresentDevice> SurveyDevices(InterfaceEnumerator& enumerator, const DeviceSite& site) {
  std::vector<PresentDevice> devices;
  // The site is asked about each interface before its info is moved into the entry.
  for (InterfaceInfo& info : enumerator.ListInterfaces(kVexoInterfaceClass)) {
    std::optional<DeviceLocation> location = site.Locate(info);
    std::string port = site.PortPath(info);
    std::string serial = site.SerialNumber(info);
    devices.push_back({std::move(info), location, std::move(port), std::move(serial)});
  }
  return devices;
}

bool SelectorMatches(const PresentDevice& device, const std::string& selector) {
  return SelectorMatches(device.location, device.port, device.serial, selector);
}

bool SelectorMatches(const std::optional<DeviceLocation>& location, const std::string& port,
                     const std::string& serial, const std::string& selector) {
  // A selector that parses as a location is compared as a location only, never with the port or
  // serial. An empty selector names no device, even one whose port and serial are both unknown.
  if (const auto asked = ParseLocation(selector)) return location == asked;
  return !selector.empty() && (port == selector || serial == selector);
}

std::string LocationText(const PresentDevice& device) {
  return device.location ? FormatLocation(*device.location) : device.info.path;
}

std::string SelectorsText(const PresentDevice& device) {
  std::string text = LocationText(device);
  if (!device.port.empty()) text += "  port " + device.port;
  if (!device.serial.empty()) text += "  serial " + device.serial;
  return text;
}

std::string VersionText(const FirmwareVersion& version) {
  return FormatText("%d.%d.%d(k%c)", version.major, version.minor, version.patch,
                    version.variant);
}

std::string LayoutText(const FlashGeometry& geometry) {
  // The mode picks both words: block mode gives "block" and "blocks", otherwise "paged" and
  // "pages". The image size prints in hex.
  return FormatText("%s, %u-byte %s, 0x%X bytes", geometry.blockMode ? "block" : "paged",
                    geometry.pageSize, geometry.blockMode ? "blocks" : "pages",
                    geometry.imageSize);
}

std::string DeviceLine(const DeviceFacts& facts) {
  if (!facts.accepted) return facts.location + "  not identified as a VEXO device";
  return facts.location + "  " + LayoutText(facts.geometry) + "  firmware " +
         VersionText(facts.version);
}

}  // namespace vexo::cli
