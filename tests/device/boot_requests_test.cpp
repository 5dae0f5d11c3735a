/*
 * Checks the free request functions against a block device on the emulator: each must send exactly
 * one setup packet of the expected shape, and a page written through them must read back
 * unchanged. SetUp opens a USBDevice directly, without a listener, and clears the driver's records
 * so the queries Open sends are not counted.
 */
#include "device/boot_requests.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/usb_device.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/driver_traffic.h"

namespace vexo::test {
namespace {

class BootRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.Plug(board);
    InterfaceInfo info{};
    bus.InterfaceAt(kVexoInterfaceClass, 0, info);
    device = new USBDevice(driver, info.path, info.deviceInstance);
    device->AddRef();
    ASSERT_TRUE(device->Open());
    driver.ClearRecords();
  }
  void TearDown() override { device->Release(); }

  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualDevice board{DeviceKind::kBlock, 'A'};
  USBDevice* device = nullptr;
  // A full page of one repeated byte, so a read-back mismatch anywhere shows in the vector
  // comparison.
  std::vector<std::uint8_t> page = std::vector<std::uint8_t>(4096, 0x3C);
};

TEST_F(BootRequestsTest, EachRequestSendsItsSetupPacket) {
  VersionReply reply{};
  std::uint16_t transferred = 0;
  struct Case {
    const char* name;
    std::function<bool()> send;
    SetupPacket expected;
  };
  // Expected packets read as request type, request, value, index, length; 0xC0 and 0x40 are the
  // standard USB vendor request types for device-to-host and host-to-device.
  const Case cases[] = {
      {"ReadPage",
       [&] { return ReadPage(*device, 9, page.data(), 4096, &transferred); },
       {0xC0, 0x55, 0, 9, 4096}},
      {"WritePage",
       [&] { return WritePage(*device, 8, page.data(), 4096); },
       {0x40, 0x55, 0, 8, 4096}},
      // Index and page size travel as their low 16 bits.
      {"ReadPage low bits",
       [&] { return ReadPage(*device, 0x10003, page.data(), 0x10000 + 16); },
       {0xC0, 0x55, 0, 3, 16}},
      {"ReadVersion", [&] { return ReadVersion(*device, reply); }, {0xC0, 0x56, 0, 0, 8}},
      {"SendRestartRequest", [&] { return SendRestartRequest(*device); }, {0x40, 0x52, 0, 0, 0}},
  };
  // Clearing per case leaves one packet to compare; in the low-bits case index 0x10003 arrives as
  // 3 and size 0x10000 + 16 as 16.
  for (const Case& c : cases) {
    driver.ClearRecords();
    EXPECT_TRUE(c.send()) << c.name;
    EXPECT_EQ(SetupPackets(driver), std::vector<SetupPacket>{c.expected}) << c.name;
  }
}

TEST_F(BootRequestsTest, AWrittenPageReadsBackTheSame) {
  ASSERT_TRUE(WritePage(*device, 8, page.data(), 4096));
  std::vector<std::uint8_t> back(4096, 0);
  std::uint16_t transferred = 0;
  ASSERT_TRUE(ReadPage(*device, 8, back.data(), 4096, &transferred));
  EXPECT_EQ(transferred, 4096);
  EXPECT_EQ(back, page);
}

}  // namespace
}  // namespace vexo::test
