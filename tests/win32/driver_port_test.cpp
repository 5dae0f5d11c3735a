#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <array>
#include <string>

#include "platform/win32/win32_driver_port.h"
#include "platform/win32/win32_interface_enumerator.h"

namespace vexo {
namespace {

// A named pipe's wait for a client (as ConnectNamedPipe sends it).
constexpr DWORD kPipeListen = CTL_CODE(FILE_DEVICE_NAMED_PIPE, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);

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

// A request that is never answered (here a pipe's wait for a client that
// never comes) is given up at the limit set, not waited for without end.
TEST(Win32DriverPortTest, ARequestNotAnsweredEndsAtTheLimit) {
  const std::wstring name =
      L"\\\\.\\pipe\\vexo-driver-port-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const auto channel = reinterpret_cast<DriverHandle>(pipe);
  Win32DriverPort driver;
  driver.SetRequestTimeLimit(10);
  std::uint32_t returned = 99;
  EXPECT_FALSE(driver.IoControl(channel, kPipeListen, nullptr, 0, 0, returned));
  EXPECT_EQ(returned, 0U);
  driver.CloseChannel(channel);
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
