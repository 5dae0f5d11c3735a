/*
 * Drives the driver fixture's scripted device through ways of leaving: vanishing in the middle of
 * a transfer, being unplugged, staying mute for one request, and leaving the bus after a restart
 * request to return under a new device node. Each test checks whether requests on the old channel
 * fail and whether OpenDevice finds the device again.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "platform/linux/udev_change_monitor.h"
#include "wait_for_readable.h"

namespace vexo::test {
namespace {

using usbfs::ControlOutcome;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kLimit{5000};  // only keeps a broken test from hanging

class DeviceDepartureTest : public DriverFixture {
 protected:
  // Sends an 8-byte control read through Send(2, ...) on the given handle and returns whether the
  // transfer succeeded.
  bool ReadVersion(DriverHandle on = kInvalidDriverHandle) {
    Bytes buffer = ControlBuffer(0xC0, 0x56, 0, 0, 8);
    std::uint32_t returned = 0;
    return Send(2, buffer, returned, on);
  }
};

TEST_F(DeviceDepartureTest, DeviceThatVanishesMidTransferFailsTheRequest) {
  Script(Answer(ControlOutcome::kVanish));
  Bytes buffer = ControlBuffer(0xC0, 0x55, 0, 16, 512);
  std::uint32_t returned = 0;

  EXPECT_FALSE(Send(2, buffer, returned));
  EXPECT_EQ(returned, 0u);
  // The test waits until the testbed reports the device gone before checking that later reads and
  // OpenDevice fail.
  ASSERT_TRUE(testbed.WaitForPresence(device, false, kLimit));
  EXPECT_FALSE(ReadVersion());
  EXPECT_EQ(OpenDevice(), kInvalidDriverHandle);
}

TEST_F(DeviceDepartureTest, UnpluggedDeviceFailsEveryTransfer) {
  testbed.Unplug(device);

  EXPECT_FALSE(ReadVersion());
  EXPECT_EQ(OpenDevice(), kInvalidDriverHandle);
}

TEST_F(DeviceDepartureTest, MuteDeviceFailsAfterTheTimeoutAndThenAnswersAgain) {
  Script(Answer(ControlOutcome::kNoAnswer));

  // Only the first read meets the mute answer; the second read succeeding shows the device answers
  // again after the timeout.
  EXPECT_FALSE(ReadVersion());
  EXPECT_TRUE(ReadVersion());
}

TEST_F(DeviceDepartureTest, RestartedDeviceReturnsAtANewAddress) {
  // The monitor is created before the restart so that it catches both the removal and the return
  // notices.
  UdevChangeMonitor monitor;
  ASSERT_TRUE(monitor.IsActive());
  const std::string before = testbed.Devnode(device);
  Script(Answer(ControlOutcome::kLeaveBus));
  Bytes restart = ControlBuffer(0x40, 0x52, 0, 0, 0);
  std::uint32_t returned = 0;

  ASSERT_TRUE(Send(2, restart, returned));
  EXPECT_EQ(returned, 8u);

  ASSERT_TRUE(testbed.WaitForPresence(device, false, kLimit));
  ASSERT_TRUE(WaitForReadable(monitor.FileDescriptor()));
  EXPECT_TRUE(monitor.DrainChanges());
  // The old channel stays dead even after the device is gone.
  EXPECT_FALSE(ReadVersion());  // the old channel stays dead

  ASSERT_TRUE(testbed.WaitForPresence(device, true, kLimit));
  ASSERT_TRUE(WaitForReadable(monitor.FileDescriptor()));
  EXPECT_TRUE(monitor.DrainChanges());
  // The returning device must sit at a different node, and the reopened handle is closed at the
  // end.
  EXPECT_NE(testbed.Devnode(device), before);
  const DriverHandle reopened = OpenDevice();
  ASSERT_NE(reopened, kInvalidDriverHandle);
  EXPECT_TRUE(ReadVersion(reopened));
  driver->CloseChannel(reopened);
}

}  // namespace
}  // namespace vexo::test
