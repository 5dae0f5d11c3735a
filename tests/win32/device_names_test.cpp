/*
 * Checks two parsers of Windows device-node texts against tables of inputs and expected names.
 * PortPathFromLocation turns "Port_#P.Hub_#H" into "H-P" with leading zeros dropped, so
 * "Port_#0012.Hub_#0010" gives "10-12". SerialFromInstanceId gives the last part of a USB instance
 * id where it reads as a serial, and both give an empty name otherwise.
 */
#include "cli/win32/device_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo::cli {
namespace {

struct NameCase {
  const wchar_t* text;
  const char* name;  // empty: none
};

TEST(DeviceNamesTest, PortPathIsTheHubAndThePort) {
  // Refused: a missing hub, empty digits, a trailing space or extra part, a six-digit port and
  // plain text.
  const NameCase cases[] = {
      {L"Port_#0003.Hub_#0001", "1-3"},
      {L"Port_#0012.Hub_#0010", "10-12"},
      {L"Port_#3.Hub_#2", "2-3"},
      {L"", ""},
      {L"Port_#0003", ""},
      {L"Port_#.Hub_#0001", ""},
      {L"Port_#0003.Hub_#0001 ", ""},
      {L"Port_#0003.Hub_#0001.Extra", ""},
      {L"Port_#123456.Hub_#1", ""},
      {L"VEXO Audio", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(PortPathFromLocation(c.text), c.name) << testing::PrintToString(std::wstring(c.text));
  }
}

TEST(DeviceNamesTest, SerialIsTheLastPartOfAUsbIdWhenTheDeviceGaveOne) {
  // A last part with '&', an interface id, an empty or missing part, a non-USB prefix, a space or
  // a non-ASCII letter gives no serial; a lowercase prefix and '-', '_', '.' are accepted.
  const NameCase cases[] = {
      {L"USB\\VID_0A4A&PID_6A02\\VX0001", "VX0001"},
      {L"usb\\vid_0a4a&pid_6a02\\a1-b2_c3.d4", "a1-b2_c3.d4"},
      {L"USB\\VID_0A4A&PID_6A02\\5&2C1B3F4A&0&3", ""},  // made up by the system
      {L"USB\\VID_0A4A&PID_6A02&MI_00\\6&1234&0&0000", ""},
      {L"USB\\VID_0A4A&PID_6A02\\", ""},
      {L"USB\\VID_0A4A&PID_6A02", ""},
      {L"HID\\VID_0A4A&PID_6A02\\VX0001", ""},
      {L"USB\\VID_0A4A&PID_6A02\\VX 01", ""},
      {L"USB\\VID_0A4A&PID_6A02\\VX\u00e901", ""},
      {L"USB", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SerialFromInstanceId(c.text), c.name) << testing::PrintToString(std::wstring(c.text));
  }
}

}  // namespace
}  // namespace vexo::cli
