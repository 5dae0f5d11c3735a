#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/update_history.h"

namespace vexo {

// Where a device is plugged in on Windows, and its serial number, as names
// that stay the same when it restarts and comes back: the window's records
// and the tool's name a device alike.

// A hub and a port on it, as the system numbers them.
struct HubPort {
  unsigned hub = 0;
  unsigned port = 0;

  bool operator==(const HubPort&) const = default;
};

// The hub and port of the system's location information
// ("Port_#0003.Hub_#0001": hub 1, port 3). Hubs are numbered by the system,
// so the name lasts as long as the hub stays where it is. None for any
// other text.
std::optional<HubPort> HubPortFromLocation(std::wstring_view location);

// The same as a port path, "1-3"; empty for any other text.
std::string PortPathFromLocation(std::wstring_view location);

// The serial number in a USB device instance id
// ("USB\VID_0A4A&PID_6A02\VX0001" gives "VX0001"). The system puts a
// serial number there only when the device reports one; otherwise the last
// part is a made-up id with '&' in it ("5&2C1B3F4A&0&3"), which is no
// serial number. Empty then, for another kind of id, and for anything but
// letters, digits, '-', '_' and '.'.
std::string SerialFromInstanceId(std::wstring_view instanceId);

// A device's selector from its node's location information and its USB
// device instance id: the hub and port as "BUS:ADDR" ("001:003"), the port
// path ("1-3") and the serial number. Each part is empty where its text
// tells nothing.
DeviceSelector SelectorFromNodeTexts(std::wstring_view location, std::wstring_view usbInstanceId);

// What the configuration manager tells of a device node: its location
// information (empty when it has none) and the instance id of its USB
// device (the node's own, or for a device of several functions its
// parent's; empty when there is none).
std::wstring NodeLocationInformation(std::uint32_t deviceInstance);
std::wstring NodeUsbInstanceId(std::uint32_t deviceInstance);

// The selector of the device at this node, as the tool shows it. Never
// blocks on the device.
DeviceSelector Win32DeviceSelector(std::uint32_t deviceInstance);

}  // namespace vexo
