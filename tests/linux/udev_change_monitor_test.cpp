/*
 * Checks that the udev change monitor turns devices plugged into and pulled from the emulated bus
 * into notices. Each plug or unplug makes its descriptor readable, one drain reports the change,
 * and a second drain at once finds nothing left.
 */
#include "platform/linux/udev_change_monitor.h"

#include <gtest/gtest.h>

#include "mock_environment.h"
#include "scripted_endpoint.h"
#include "usbfs_testbed.h"
#include "wait_for_readable.h"

namespace vexo::test {
namespace {

class UdevChangeMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UnderUmockdevPreload()) << "run under umockdev-wrapper";
    ASSERT_TRUE(monitor.IsActive());
  }

  // Waits for the next notice and drains it, and everything queued with it.
  bool NextChange() { return WaitForReadable(monitor.FileDescriptor()) && monitor.DrainChanges(); }

  ScriptedEndpoint endpoint;
  usbfs::UsbfsTestbed testbed;
  UdevChangeMonitor monitor;  // made after the testbed, as umockdev needs
};

TEST_F(UdevChangeMonitorTest, ReportsArrivalAndRemoval) {
  // Nothing has been plugged yet, so a fresh monitor has no change to drain.
  EXPECT_FALSE(monitor.DrainChanges());

  auto device = testbed.Plug(endpoint, {});
  EXPECT_TRUE(NextChange());
  EXPECT_FALSE(monitor.DrainChanges());

  testbed.Unplug(device);
  EXPECT_TRUE(NextChange());
  EXPECT_FALSE(monitor.DrainChanges());
}

// The monitor does not filter by vendor: a foreign vendor id still raises a notice.
TEST_F(UdevChangeMonitorTest, ReportsDevicesOfEveryVendor) {
  usbfs::UsbfsDeviceOptions foreign;
  foreign.identity.vendorId = 0x1234;
  testbed.Plug(endpoint, foreign);

  EXPECT_TRUE(NextChange());
}

}  // namespace
}  // namespace vexo::test
