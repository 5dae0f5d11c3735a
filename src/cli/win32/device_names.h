#pragma once

#include <string>
#include <string_view>

namespace vexo::cli {

// A device's names on Windows that stay the same when it restarts and
// comes back, as the tool shows them and --device takes them.

// The hub and port of the system's location information
// ("Port_#0003.Hub_#0001") as "1-3": hub 1, port 3. Hubs are numbered by
// the system, so the name lasts as long as the hub stays where it is.
// Empty for any other text.
std::string PortPathFromLocation(std::wstring_view location);

// The serial number in a USB device instance id
// ("USB\VID_0A4A&PID_6A02\VX0001" gives "VX0001"). The system puts a
// serial number there only when the device reports one; otherwise the last
// part is a made-up id with '&' in it ("5&2C1B3F4A&0&3"), which is no
// serial number. Empty then, for another kind of id, and for anything but
// letters, digits, '-', '_' and '.'.
std::string SerialFromInstanceId(std::wstring_view instanceId);

}  // namespace vexo::cli
