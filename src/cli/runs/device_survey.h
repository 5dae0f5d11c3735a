#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/cli_platform.h"
#include "image/firmware_version.h"
#include "image/flash_geometry.h"

namespace vexo::cli {

// A device of the family present on the bus, before any run opens it.
struct PresentDevice {
  InterfaceInfo info;
  std::optional<DeviceLocation> location;
  std::string port;    // stays the same across restarts; empty when unknown
  std::string serial;  // empty when the device reports none
};

// Whether `selector` (as given to --device) names `device`: its BUS:ADDR,
// its port path or its serial number.
bool SelectorMatches(const PresentDevice& device, const std::string& selector);
// The same for a device known by its names only (a record of the history).
bool SelectorMatches(const std::optional<DeviceLocation>& location, const std::string& port,
                     const std::string& serial, const std::string& selector);

// Every present interface of the driver's class, in the platform's order,
// from one list of them (InterfaceEnumerator::ListInterfaces): the devices
// attached at one moment, each once.
std::vector<PresentDevice> SurveyDevices(InterfaceEnumerator& enumerator, const DeviceSite& site);

// "001:004", or the interface path when the platform cannot place it.
std::string LocationText(const PresentDevice& device);
// Every name of the device that --device takes: "001:004  port 1-2  serial
// VX1", without the port or serial number the platform does not know.
std::string SelectorsText(const PresentDevice& device);

// What a run learned of its device: the controller's view after start-up.
struct DeviceFacts {
  std::string location;
  bool accepted = false;  // opened and identified
  FlashGeometry geometry;
  FirmwareVersion version;
};

// "1.2.3(k4)"; a zero variant ends the text after the k, as in the window.
std::string VersionText(const FirmwareVersion& version);
// "paged, 512-byte pages, 0x1E000 bytes" or "block, 4096-byte blocks, ...".
std::string LayoutText(const FlashGeometry& geometry);
// The human line of `list`.
std::string DeviceLine(const DeviceFacts& facts);

}  // namespace vexo::cli
