/*
 * Drives the core's USB device handle through the libusb driver and udev over a virtual board on
 * the emulated usbfs bus. Plug builds the board, its endpoint and the driver, starts the device
 * listener and opens the one device it reports. OnEvent keeps reports and current up to date, and
 * DeliverNextNotice passes each udev notice to the listener so that later arrivals and removals
 * reach it. Board state is touched only through WithBoard, under the testbed's endpoint mutex. The
 * tests cover identification, page reads and writes, injected boot faults, and restarts of block
 * devices.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "device/boot_requests.h"
#include "device/device_listener.h"
#include "device/usb_device.h"
#include "mock_environment.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/udev_change_monitor.h"
#include "platform/linux/udev_interface_enumerator.h"
#include "sim/virtual_device.h"
#include "support/scripted_listener_host.h"
#include "support/temp_dir.h"
#include "usbfs_testbed.h"
#include "virtual_device_endpoint.h"
#include "wait_for_readable.h"

namespace vexo::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Reports = std::vector<std::pair<std::uint32_t, std::int32_t>>;  // (device instance, type)

constexpr std::chrono::milliseconds kLimit{5000};  // only keeps a broken test from hanging

// Fills the bytes with first, first+7, first+14 and so on, wrapping modulo 256, so pages made with
// different seeds differ.
Bytes Pattern(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

// The whole Linux device stack (udev enumeration and notices, the libusb
// driver, the core's listener and device handle) over a virtual device on
// the emulated usbfs bus.
class VirtualDeviceUsbfsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UnderUmockdevPreload()) << "run under umockdev-wrapper"; }
  // Stops the listener, so OnEvent, which holds this fixture as its context, gets no more events
  // once the test ends.
  void TearDown() override { StopDeviceListener(); }

  // The board must exist before its endpoint, and the device must be on the bus before the
  // listener starts, so that its first scan reports exactly one arrival and OnEvent sets current.
  void Plug(DeviceKind kind) {
    board.emplace(kind, 'B');
    endpoint.emplace(*board);
    device = testbed.Plug(*endpoint, endpoint->Options(50ms));
    driver.emplace(DriverOptions());
    StartDeviceListener({enumerator, *driver, host}, &OnEvent, this, kVexoInterfaceClass);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(current->Open());
    monitor.DrainChanges();  // the arrival is known already
  }

  LibusbDriverOptions DriverOptions() const {
    LibusbDriverOptions options;
    options.asoundRoot = temp.Path() / "asound";
    return options;
  }

  // As the edition does: a notice from udev makes the listener rescan.
  bool DeliverNextNotice() {
    // Fails when no notice comes within the poll limit or the drain finds nothing; the restart
    // tests' retry loops end on that.
    if (!WaitForReadable(monitor.FileDescriptor()) || !monitor.DrainChanges()) return false;
    OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
    return true;
  }

  template <typename F>
  void WithBoard(F f) {
    // The same mutex guards the emulated bus's calls into the endpoint, so the board is never
    // changed while it answers a request.
    std::lock_guard lock(testbed.EndpointMutex());
    f(*board);
  }

  // Given to StartDeviceListener with the fixture as context: it records every (instance, type)
  // pair, takes each arrival as current, and clears current only when the device removed is the
  // current one.
  static void OnEvent(void* context, USBDevice* device, std::int32_t type) {
    auto* self = static_cast<VirtualDeviceUsbfsTest*>(context);
    self->reports.emplace_back(device->GetDeviceInstance(), type);
    if (type == kDeviceArrival) self->current = device;
    if (type == kDeviceRemoval && self->current == device) self->current = nullptr;
  }

  TempDir temp;
  std::optional<VirtualDevice> board;
  std::optional<usbfs::VirtualDeviceEndpoint> endpoint;
  usbfs::UsbfsTestbed testbed;
  usbfs::UsbfsDeviceId device = 0;
  UdevChangeMonitor monitor;
  UdevInterfaceEnumerator enumerator;
  std::optional<LibusbDriver> driver;
  ScriptedListenerHost host;
  Reports reports;
  USBDevice* current = nullptr;
};

TEST_F(VirtualDeviceUsbfsTest, PagedDeviceIsIdentifiedAndWrittenThroughLibusb) {
  Plug(DeviceKind::kPaged);
  WithBoard([](VirtualDevice& b) { b.SetVersion('4', 2, 1, 3); });

  std::array<std::uint8_t, 16> descriptor{};
  ASSERT_TRUE(current->GetDeviceDescriptor(descriptor));
  EXPECT_EQ(Bytes(descriptor.begin() + 6, descriptor.begin() + 12),
            (Bytes{0x4A, 0x0A, 0x02, 0x6A, 0x00, 0x02}));
  FirmwareVersion version;
  ASSERT_TRUE(current->GetDriverVersion(version));
  EXPECT_EQ(std::tie(version.major, version.minor, version.patch, version.build),
            std::make_tuple(2, 9, 12, 0));
  ASSERT_TRUE(current->GetFirmwareVersion(version));
  EXPECT_EQ(version.variant, '4');
  EXPECT_EQ(std::tie(version.major, version.minor, version.patch), std::make_tuple(2, 1, 3));

  // The page read back is compared both with what was written and with the board's own flash at
  // page 16.
  ASSERT_TRUE(current->PrepareFlashAccess());
  const Bytes page = Pattern(512, 3);
  ASSERT_TRUE(WritePage(*current, 16, page.data(), 512));
  Bytes readBack(512, 0);
  std::uint16_t transferred = 0;
  ASSERT_TRUE(ReadPage(*current, 16, readBack.data(), 512, &transferred));
  EXPECT_EQ(transferred, 512);
  EXPECT_EQ(readBack, page);
  WithBoard([&](VirtualDevice& b) { EXPECT_EQ(b.ReadFlash(16), page); });
}

TEST_F(VirtualDeviceUsbfsTest, BootCodeFaultsReachTheUpdater) {
  Plug(DeviceKind::kPaged);
  Bytes page(512, 0);
  std::uint16_t transferred = 0;

  // Each fault is aimed at one request kind and page: the stall makes the read fail, the short
  // answer returns 100 of 512 bytes, and the vanish takes the device off the bus, which the next
  // notice reports as a removal.
  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kReadPage, Fault::kStall, 17, 0, 1}); });
  EXPECT_FALSE(ReadPage(*current, 17, page.data(), 512));

  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kReadPage, Fault::kShort, 18, 100, 1}); });
  ASSERT_TRUE(ReadPage(*current, 18, page.data(), 512, &transferred));
  EXPECT_EQ(transferred, 100);

  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kWritePage, Fault::kVanish, 19, 0, 1}); });
  EXPECT_FALSE(WritePage(*current, 19, page.data(), 512));
  ASSERT_TRUE(DeliverNextNotice());
  EXPECT_EQ(reports.back().second, kDeviceRemoval);
  EXPECT_EQ(current, nullptr);
}

TEST_F(VirtualDeviceUsbfsTest, RestartedBlockDeviceReturnsAsANewArrivalWithItsBlocksInstalled) {
  Plug(DeviceKind::kBlock);
  const std::uint32_t before = current->GetDeviceInstance();
  const Bytes block = Pattern(4096, 11);
  ASSERT_TRUE(current->PrepareFlashAccess());
  ASSERT_TRUE(WritePage(*current, 8, block.data(), 4096));

  ASSERT_TRUE(current->RestartDevice());

  // Withdrawn at once; the node is gone when udev says so.
  EXPECT_EQ(reports, (Reports{{before, kDeviceArrival}, {before, kDeviceRemoval}}));
  ASSERT_TRUE(DeliverNextNotice());
  std::uint32_t status = 0;
  EXPECT_FALSE(enumerator.GetNodeStatus(before, status));

  // Waits for the board to be back on the bus, then delivers notices until one brings the arrival,
  // since other changes may come first.
  ASSERT_TRUE(testbed.WaitForPresence(device, true, kLimit));
  while (current == nullptr && DeliverNextNotice()) {
  }
  ASSERT_NE(current, nullptr);
  EXPECT_NE(current->GetDeviceInstance(), before);
  ASSERT_TRUE(current->Open());
  Bytes installed(4096, 0);
  // The block written at 8 is found at 2 on the device that came back after the restart.
  ASSERT_TRUE(ReadPage(*current, 2, installed.data(), 4096));
  EXPECT_EQ(installed, block);
}

TEST_F(VirtualDeviceUsbfsTest, RefusedRestartLeavesTheDeviceInPlace) {
  Plug(DeviceKind::kBlock);
  // With the restart request stalled, RestartDevice fails, and the held handle stays current,
  // open, present and answering.
  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kRestart, Fault::kStall}); });
  USBDevice* held = current;

  EXPECT_FALSE(held->RestartDevice());

  EXPECT_EQ(current, held);
  EXPECT_TRUE(held->IsOpen());
  EXPECT_TRUE(testbed.IsPresent(device));
  FirmwareVersion version;
  EXPECT_TRUE(held->GetFirmwareVersion(version));
}

// The way out of a refused restart: the user unplugs the device and plugs
// it in again; it comes back as a new arrival running the blocks written.
TEST_F(VirtualDeviceUsbfsTest, BlockDevicePluggedInAgainByHandInstallsItsBlocks) {
  Plug(DeviceKind::kBlock);
  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kRestart, Fault::kStall}); });
  const Bytes block = Pattern(4096, 29);
  ASSERT_TRUE(current->PrepareFlashAccess());
  ASSERT_TRUE(WritePage(*current, 8, block.data(), 4096));
  ASSERT_FALSE(current->RestartDevice());

  testbed.Unplug(device);
  ASSERT_TRUE(DeliverNextNotice());
  ASSERT_EQ(current, nullptr);
  // Before the replug the block is not yet at 2, so what is read there afterwards came with the
  // new arrival.
  WithBoard([](VirtualDevice& b) { EXPECT_NE(b.ReadFlash(2), b.ReadFlash(8)); });
  testbed.Replug(device);
  while (current == nullptr && DeliverNextNotice()) {
  }
  ASSERT_NE(current, nullptr);
  ASSERT_TRUE(current->Open());
  Bytes installed(4096, 0);
  ASSERT_TRUE(ReadPage(*current, 2, installed.data(), 4096));
  EXPECT_EQ(installed, block);
}

}  // namespace
}  // namespace vexo::test
