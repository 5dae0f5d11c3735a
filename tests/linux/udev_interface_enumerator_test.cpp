/*
 * Exercises the udev-backed interface enumerator and the USB node lookup over devices plugged into
 * the emulated bus. Enumeration is walked index by index until kEnd. The tests check which devices
 * are listed, their node paths and instance numbers, port paths and serials, how many udev reads a
 * survey costs, and how instances behave across unplug and replug.
 */
#include "platform/linux/udev_interface_enumerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "cli/runs/device_survey.h"
#include "mock_environment.h"
#include "platform/linux/udev_ptr.h"
#include "platform/linux/usb_node_list.h"
#include "scripted_endpoint.h"
#include "usbfs_testbed.h"

namespace vexo::test {
namespace {

using usbfs::UsbfsDeviceOptions;

// Device options that differ from the testbed's defaults only in vendor and product id.
UsbfsDeviceOptions WithIds(std::uint16_t vendorId, std::uint16_t productId) {
  UsbfsDeviceOptions options;
  options.identity.vendorId = vendorId;
  options.identity.productId = productId;
  return options;
}

class UdevInterfaceEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UnderUmockdevPreload()) << "run under umockdev-wrapper"; }

  // Asks for index 0, 1, 2 and on until the enumerator answers kEnd; any answer other than kFound
  // before that fails the test, though the entry is still kept.
  std::vector<InterfaceInfo> ListAll(const InterfaceClass& interfaceClass = kVexoInterfaceClass) {
    std::vector<InterfaceInfo> found;
    InterfaceInfo info;
    for (std::uint32_t index = 0;; ++index) {
      EnumerationResult result = enumerator.InterfaceAt(interfaceClass, index, info);
      if (result == EnumerationResult::kEnd) break;
      EXPECT_EQ(result, EnumerationResult::kFound);
      found.push_back(info);
    }
    return found;
  }

  // The instance the enumerator is expected to give: 1 shifted into the upper 16 bits, ORed with
  // the testbed address, so address 3 gives 0x10003.
  std::uint32_t InstanceOf(usbfs::UsbfsDeviceId device) {
    return (1u << 16) | testbed.Address(device);
  }

  usbfs::UsbfsTestbed testbed;
  ScriptedEndpoint endpoint;
  UdevInterfaceEnumerator enumerator;
};

TEST_F(UdevInterfaceEnumeratorTest, ListsEveryDeviceOfTheVendorInPortOrder) {
  auto first = testbed.Plug(endpoint, WithIds(0x0A4A, 0x6A02));
  testbed.Plug(endpoint, WithIds(0x1234, 0x6A02));  // foreign vendor: not listed
  auto third = testbed.Plug(endpoint, WithIds(0x0A4A, 0x0001));  // identification rejects it later

  std::vector<InterfaceInfo> found = ListAll();

  // Only the two vendor 0x0A4A devices are listed, the first and the third, in the order they were
  // plugged.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, testbed.Devnode(first));
  EXPECT_EQ(found[0].deviceInstance, InstanceOf(first));
  EXPECT_EQ(found[1].path, testbed.Devnode(third));
  EXPECT_EQ(found[1].deviceInstance, InstanceOf(third));
}

// The port path names the socket: a device that restarts returns at a new
// address and the same port path. A serial number is kept only when it can
// be shown and typed as it is.
TEST_F(UdevInterfaceEnumeratorTest, PortPathStaysAcrossARestartAndSerialsArePlain) {
  UsbfsDeviceOptions plain = WithIds(0x0A4A, 0x6A02);
  plain.identity.serial = "VX1";
  UsbfsDeviceOptions hostile = plain;
  // The space and the escape sequence make this serial one the lookup drops, so it reports it
  // empty.
  hostile.identity.serial = "a b\x1b[2J";
  auto first = testbed.Plug(endpoint, plain);
  auto second = testbed.Plug(endpoint, hostile);
  UdevPtr context(udev_new());

  auto firstNode = FindUsbNodeByDevnode(context.get(), testbed.Devnode(first));
  auto secondNode = FindUsbNodeByDevnode(context.get(), testbed.Devnode(second));
  ASSERT_TRUE(firstNode && secondNode);
  // Devices take ports 1-1 and 1-2 in the order they were plugged.
  EXPECT_EQ(firstNode->portPath, "1-1");
  EXPECT_EQ(firstNode->serial, "VX1");
  EXPECT_EQ(secondNode->portPath, "1-2");
  EXPECT_EQ(secondNode->serial, "");

  const std::string before = testbed.Devnode(first);
  testbed.Unplug(first);
  testbed.Replug(first);
  // The replug must give a new address, seen as a new node path, before the unchanged port path
  // proves anything.
  ASSERT_NE(testbed.Devnode(first), before);
  auto returned = FindUsbNodeByDevnode(context.get(), testbed.Devnode(first));
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->portPath, "1-1");
}

// A site that knows no more than the enumeration told.
class EnumeratedSite final : public cli::DeviceSite {
 public:
  // Reports no location and lets every device be opened, so the survey's results rest only on what
  // the enumeration supplies.
  std::optional<cli::DeviceLocation> Locate(const InterfaceInfo&) const override { return {}; }
  bool MayOpen(const InterfaceInfo&, std::string&) const override { return true; }
};

// A survey reads each device of the family once, in one scan, however
// many there are: their ports and serial numbers come from that scan too.
TEST_F(UdevInterfaceEnumeratorTest, ASurveyIsOneScanThatReadsEachDeviceOnce) {
  testbed.Plug(endpoint, WithIds(0x1234, 0x6A02));  // another vendor's device, not read
  std::set<std::pair<std::string, std::string>> expected;
  // Devices pile up across rounds: each round plugs only what is needed to reach the count, so
  // rounds see 1, 4 and 12 vendor devices, serials VX1 onward and ports from 1-2, since the
  // foreign device holds 1-1.
  for (const std::size_t count : {1u, 4u, 12u}) {
    for (std::size_t n = expected.size(); n < count; ++n) {
      UsbfsDeviceOptions options = WithIds(0x0A4A, 0x6A02);
      options.identity.serial = "VX" + std::to_string(n + 1);
      testbed.Plug(endpoint, options);
      expected.insert({"1-" + std::to_string(n + 2), options.identity.serial});
    }
    // The read counts are cumulative, so each round compares differences: one scan, and one device
    // read per vendor device, the foreign one not counted.
    const UdevReads before = CountUdevReads();

    const std::vector<cli::PresentDevice> present =
        cli::SurveyDevices(enumerator, EnumeratedSite());

    const UdevReads after = CountUdevReads();
    EXPECT_EQ(after.scans - before.scans, 1u) << count << " devices";
    EXPECT_EQ(after.devices - before.devices, count) << count << " devices";
    std::set<std::pair<std::string, std::string>> seen;
    for (const cli::PresentDevice& one : present) seen.insert({one.port, one.serial});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(present.size(), count);
  }
}

TEST_F(UdevInterfaceEnumeratorTest, AnotherInterfaceClassHasNoInterfaces) {
  testbed.Plug(endpoint, {});
  InterfaceClass other = kVexoInterfaceClass;
  // Flipping the lowest bit of data1 gives a class that matches no device, while the unchanged
  // class still finds the one plugged.
  other.data1 ^= 1;

  EXPECT_TRUE(ListAll(other).empty());
  EXPECT_EQ(ListAll().size(), 1u);
}

TEST_F(UdevInterfaceEnumeratorTest, InstanceIsStableWhilePresentAndGoneAfterRemoval) {
  auto device = testbed.Plug(endpoint, {});
  const std::uint32_t instance = ListAll().at(0).deviceInstance;
  EXPECT_EQ(ListAll().at(0).deviceInstance, instance);

  std::uint32_t status = 0;
  ASSERT_TRUE(enumerator.GetNodeStatus(instance, status));
  // A present device reports its driver loaded and started.
  EXPECT_EQ(status, kNodeDriverLoaded | kNodeStarted);

  testbed.Unplug(device);
  EXPECT_TRUE(ListAll().empty());
  EXPECT_FALSE(enumerator.GetNodeStatus(instance, status));

  // Back on the bus at a new address: a new node, the old one stays gone.
  testbed.Replug(device);
  std::vector<InterfaceInfo> found = ListAll();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].deviceInstance, instance);
  EXPECT_FALSE(enumerator.GetNodeStatus(instance, status));
  EXPECT_TRUE(enumerator.GetNodeStatus(found[0].deviceInstance, status));
}

TEST_F(UdevInterfaceEnumeratorTest, RemovalOfOneDeviceKeepsTheOthersInstances) {
  auto first = testbed.Plug(endpoint, {});
  auto second = testbed.Plug(endpoint, {});
  // Taken before the unplug, so the checks show that removing the first device leaves the second's
  // instance and node as they were.
  const std::uint32_t secondInstance = InstanceOf(second);

  testbed.Unplug(first);

  std::vector<InterfaceInfo> found = ListAll();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].deviceInstance, secondInstance);
  EXPECT_EQ(found[0].path, testbed.Devnode(second));
}

}  // namespace
}  // namespace vexo::test
