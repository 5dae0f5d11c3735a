#include "platform/linux/libusb_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "driver_fixture.h"

namespace vexo::test {
namespace {

using usbfs::ControlOutcome;
using Bytes = std::vector<std::uint8_t>;

class LibusbDriverTest : public DriverFixture {};

struct TransferCase {
  const char* name;
  std::uint8_t requestType;
  std::uint8_t request;
  std::uint16_t index;
  std::uint16_t length;
  Bytes outData;     // sent with an OUT request
  Bytes deviceData;  // answered to an IN request
  std::uint32_t expectedReturned;
};

TEST_F(LibusbDriverTest, ControlTransferCountsTheSetupBytes) {
  const TransferCase cases[] = {
      {"IN, full page", 0xC0, 0x55, 16, 4, {}, {1, 2, 3, 4}, 12},
      {"IN, short reply", 0xC0, 0x56, 0, 8, {}, {0x41, 1, 23}, 11},
      {"OUT with data", 0x40, 0x55, 17, 4, {9, 8, 7, 6}, {}, 12},
      {"OUT without data", 0x40, 0x52, 0, 0, {}, {}, 8},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    Script(Answer(ControlOutcome::kComplete, c.deviceData));
    Bytes buffer = ControlBuffer(c.requestType, c.request, 0x1234, c.index, c.length, c.outData);
    std::uint32_t returned = 0;

    ASSERT_TRUE(Send(2, buffer, returned));

    EXPECT_EQ(returned, c.expectedReturned);
    const ReceivedControl sent = Received().back();
    EXPECT_EQ(sent.setup.requestType, c.requestType);
    EXPECT_EQ(sent.setup.request, c.request);
    EXPECT_EQ(sent.setup.value, 0x1234);
    EXPECT_EQ(sent.setup.index, c.index);
    EXPECT_EQ(sent.setup.length, c.length);
    EXPECT_EQ(sent.outData, c.outData);
    Bytes received(buffer.begin() + 8, buffer.begin() + 8 + c.deviceData.size());
    EXPECT_EQ(received, c.deviceData);
  }
}

TEST_F(LibusbDriverTest, StalledRequestFails) {
  Script(Answer(ControlOutcome::kStall));
  Bytes buffer = ControlBuffer(0x40, 0x52, 0, 0, 0);
  std::uint32_t returned = 99;

  EXPECT_FALSE(Send(2, buffer, returned));
  EXPECT_EQ(returned, 0u);

  // The device goes on answering after a stall.
  Bytes next = ControlBuffer(0xC0, 0x56, 0, 0, 8);
  EXPECT_TRUE(Send(2, next, returned));
}

TEST_F(LibusbDriverTest, TransferWhoseDataDoesNotFitTheBufferIsNotSent) {
  std::uint32_t returned = 0;
  Bytes setupOnly = ControlBuffer(0xC0, 0x55, 0, 16, 512);
  setupOnly.resize(8 + 4);  // says 512 bytes, has room for 4
  EXPECT_FALSE(Send(2, setupOnly, returned));

  Bytes truncatedSetup = {0xC0, 0x56, 0, 0};
  EXPECT_FALSE(Send(2, truncatedSetup, returned));

  EXPECT_TRUE(Received().empty());
}

TEST_F(LibusbDriverTest, DescriptorDataFollowTheUsbOrder) {
  Bytes buffer(16, 0);
  std::uint32_t returned = 0;

  ASSERT_TRUE(Send(38, buffer, returned));

  EXPECT_EQ(returned, 16u);
  // bcdUSB 2.00, class 0/0/0, 64-byte packets, vendor 0x0A4A, product 0x6A02,
  // release 0x0200, string indexes 1, 2, 0, one configuration.
  EXPECT_EQ(buffer, (Bytes{0x00, 0x02, 0, 0, 0, 64, 0x4A, 0x0A, 0x02, 0x6A, 0x00, 0x02, 1, 2, 0, 1}));
}

class BlockDeviceDriverTest : public DriverFixture {
  usbfs::UsbfsDeviceOptions DeviceOptions() override {
    usbfs::UsbfsDeviceOptions options;
    options.identity.release = 0x0100;
    options.identity.productId = 0x6A03;
    return options;
  }
};

TEST_F(BlockDeviceDriverTest, DescriptorDataCarryTheDevicesOwnIds) {
  Bytes buffer(16, 0);
  std::uint32_t returned = 0;

  ASSERT_TRUE(Send(38, buffer, returned));

  EXPECT_EQ(Bytes(buffer.begin() + 6, buffer.begin() + 12),
            (Bytes{0x4A, 0x0A, 0x03, 0x6A, 0x00, 0x01}));
}

TEST_F(LibusbDriverTest, DriverVersionIs2_9_12_0) {
  Bytes buffer(4, 0);
  std::uint32_t returned = 0;

  ASSERT_TRUE(Send(41, buffer, returned));

  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(buffer, (Bytes{0x00, 0x0C, 0x09, 0x02}));
}

TEST_F(LibusbDriverTest, RepliesThatNeedNoDeviceAreZeroFilled) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 64}, {1, 64}, {39, 4}, {52, 260}, {14, 8}};
  for (auto [function, size] : cases) {
    SCOPED_TRACE(function);
    Bytes buffer(size, 0xEE);
    std::uint32_t returned = 0;

    ASSERT_TRUE(Send(function, buffer, returned));

    EXPECT_EQ(returned, size);
    EXPECT_EQ(buffer, Bytes(size, 0));
  }
  EXPECT_TRUE(Received().empty());
}

TEST_F(LibusbDriverTest, RepliesThatDoNotFitTheBufferFail) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{14, 4}, {38, 8}, {41, 2}};
  for (auto [function, size] : cases) {
    SCOPED_TRACE(function);
    Bytes buffer(size, 0xEE);
    std::uint32_t returned = 0;

    EXPECT_FALSE(Send(function, buffer, returned));
    EXPECT_EQ(buffer, Bytes(size, 0xEE));
  }
}

TEST_F(LibusbDriverTest, FunctionsOutsideTheTableFail) {
  for (std::uint32_t function : {3u, 13u, 15u, 36u, 40u, 42u, 51u, 53u}) {
    SCOPED_TRACE(function);
    Bytes buffer(16, 0);
    std::uint32_t returned = 7;
    EXPECT_FALSE(Send(function, buffer, returned));
    EXPECT_EQ(returned, 0u);
  }
  std::uint32_t returned = 0;
  EXPECT_FALSE(driver->IoControl(handle, 0x220009, nullptr, 0, 0, returned));  // not a multiple of 4
}

TEST_F(LibusbDriverTest, ClosedChannelAnswersNothing) {
  driver->CloseChannel(handle);
  const DriverHandle closed = handle;
  handle = kInvalidDriverHandle;
  Bytes buffer(4, 0);
  std::uint32_t returned = 0;

  EXPECT_FALSE(Send(41, buffer, returned, closed));
  driver->CloseChannel(closed);  // closing twice does nothing
}

TEST_F(LibusbDriverTest, OpenRefusesNamesThatAreNoFirmwareUpdateChannel) {
  const std::string devnode = testbed.Devnode(device);
  const std::string names[] = {
      devnode,                                 // no namespace suffix
      devnode + "\\AUDIO",                     // another namespace
      kFirmwareUpdateSuffix,                   // no path
      "/dev/bus/usb/001/099\\FW_UPDATE",       // no device there
      "/dev/bus/usb/one/002\\FW_UPDATE",       // not a usbfs node
      "/dev/snd/controlC0\\FW_UPDATE",         // not a usbfs node
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(driver->OpenChannel(name), kInvalidDriverHandle);
  }
}

// A clock whose time passes only by its pauses, and each pause a quarter
// short of what was asked, as a clock that wakes early would make it.
class ShortPausingClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override { nowUs_ += ms * 750u; }
  std::uint64_t NowMs() const override { return nowUs_ / 1000; }

 private:
  std::uint64_t nowUs_ = 5'000'000;
};

// A node that udev has but libusb's list never shows (here a bare file in
// the emulated /dev, empty, so that libusb cannot take it up either): the
// driver looks for it for a whole second of its clock before it gives up,
// however short the pauses between the looks fall.
TEST_F(LibusbDriverTest, NodeMissingFromLibusbsListIsWaitedForAWholeSecond) {
  const std::string devnode = "/dev/bus/usb/001/120";
  const std::filesystem::path bare = testbed.RootDir() + devnode;
  std::ofstream(bare) << "emulated";
  std::string seen;
  std::ifstream(devnode) >> seen;  // through the preload: the emulated node, never the host's
  ASSERT_EQ(seen, "emulated");
  std::filesystem::resize_file(bare, 0);

  driver->CloseChannel(handle);
  handle = kInvalidDriverHandle;
  driver.reset();  // one libusb context at a time
  ShortPausingClock clock;
  LibusbDriverOptions options = Options();
  options.clock = &clock;
  driver = std::make_unique<LibusbDriver>(options);
  const std::uint64_t start = clock.NowMs();

  EXPECT_EQ(driver->OpenChannel(devnode + kFirmwareUpdateSuffix), kInvalidDriverHandle);
  EXPECT_GE(clock.NowMs() - start, 1000u);
  EXPECT_LT(clock.NowMs() - start, 1100u);  // and not much more
  EXPECT_FALSE(driver->LastOpenDenied());
}

TEST_F(LibusbDriverTest, EveryChannelOfADeviceReachesIt) {
  const DriverHandle second = OpenDevice();
  ASSERT_NE(second, kInvalidDriverHandle);
  EXPECT_NE(second, handle);
  Bytes buffer = ControlBuffer(0xC0, 0x56, 0, 0, 8);
  std::uint32_t returned = 0;

  EXPECT_TRUE(Send(2, buffer, returned, second));
  driver->CloseChannel(second);
  EXPECT_TRUE(Send(2, buffer, returned));
}

}  // namespace
}  // namespace vexo::test
