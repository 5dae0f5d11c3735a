#include "platform/win32/win32_device_place.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo {
namespace {

struct NameCase {
  const wchar_t* text;
  const char* name;  // empty: none
};

TEST(DevicePlaceTest, PortPathIsTheHubAndThePort) {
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

TEST(DevicePlaceTest, SerialIsTheLastPartOfAUsbIdWhenTheDeviceGaveOne) {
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

// The selector a window's record and the tool's list give a device: hub
// and port as the location and as the port path, and the serial number,
// each only where the system's texts tell it.
TEST(DevicePlaceTest, SelectorFromTheNodesTexts) {
  struct SelectorCase {
    const wchar_t* location;
    const wchar_t* instanceId;
    DeviceSelector selector;
  };
  const SelectorCase cases[] = {
      {L"Port_#0003.Hub_#0001", L"USB\\VID_0A4A&PID_6A02\\VX0001", {"001:003", "1-3", "VX0001"}},
      {L"Port_#0012.Hub_#0010", L"USB\\VID_0A4A&PID_6A02\\5&2C1B3F4A&0&3", {"010:012", "10-12", ""}},
      {L"", L"USB\\VID_0A4A&PID_6A02\\VX0001", {"", "", "VX0001"}},
      {L"VEXO Audio", L"", {"", "", ""}},
  };
  for (const SelectorCase& c : cases) {
    const DeviceSelector selector = SelectorFromNodeTexts(c.location, c.instanceId);
    EXPECT_EQ(selector.location, c.selector.location) << testing::PrintToString(std::wstring(c.location));
    EXPECT_EQ(selector.port, c.selector.port) << testing::PrintToString(std::wstring(c.location));
    EXPECT_EQ(selector.serial, c.selector.serial) << testing::PrintToString(std::wstring(c.instanceId));
  }
}

// A node the system does not know (a device gone meanwhile) has no place:
// the record then names the device by its interface path alone.
TEST(DevicePlaceTest, ANodeThatIsNotThereHasNoSelector) {
  const DeviceSelector selector = Win32DeviceSelector(0x7FFFFFF0);
  EXPECT_EQ(selector.location, "");
  EXPECT_EQ(selector.port, "");
  EXPECT_EQ(selector.serial, "");
}

}  // namespace
}  // namespace vexo
