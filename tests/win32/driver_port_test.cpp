#include <gtest/gtest.h>

#include <array>

#include "platform/win32/win32_driver_port.h"
#include "platform/win32/win32_interface_enumerator.h"

namespace vexo {
namespace {

TEST(Win32DriverPortTest, RefusesAChannelThatDoesNotExist) {
  Win32DriverPort driver;
  for (const char* name : {"\\\\?\\usb#vid_0a4a&pid_0001#none#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}\\FW_UPDATE",
                           "C:\\no such folder\\FW_UPDATE", ""}) {
    EXPECT_EQ(driver.OpenChannel(name), kInvalidDriverHandle) << name;
  }
}

TEST(Win32DriverPortTest, RequestsOnAClosedChannelFailAndReportNothing) {
  Win32DriverPort driver;
  std::array<std::uint8_t, 16> buffer{};
  std::uint32_t returned = 99;
  EXPECT_FALSE(driver.IoControl(kInvalidDriverHandle, DriverCode(38), buffer.data(), 16, 16, returned));
  EXPECT_EQ(returned, 0U);
  driver.CloseChannel(kInvalidDriverHandle);  // nothing to close; must not fail
}

TEST(Win32InterfaceEnumeratorTest, AClassWithoutDevicesEndsAtOnce) {
  Win32InterfaceEnumerator enumerator;
  InterfaceInfo info{"untouched", 7};
  EXPECT_EQ(enumerator.InterfaceAt(kVexoInterfaceClass, 0, info), EnumerationResult::kEnd);
  EXPECT_EQ(enumerator.InterfaceAt(kVexoInterfaceClass, 5, info), EnumerationResult::kEnd);
  EXPECT_EQ(info.path, "untouched");
}

}  // namespace
}  // namespace vexo
