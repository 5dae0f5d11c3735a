/*
 * Exercises the simulated driver and bus together. The fixture plugs one block device, finds its
 * interface by class, and opens the firmware-update channel on it. Each test then sends I/O
 * control requests through that handle and checks the replies, the driver's records or the
 * device's presence on the bus. Control transfers are packed as an 8-byte setup header followed by
 * the data area, with little-endian 16-bit fields. Restart and vanish tests move virtual time by
 * hand through RunDue and NextDueMs, while the linger test installs its own clock.
 */
#include "sim/virtual_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"

namespace vexo::test {
namespace {

namespace fn = driver_function;

class VirtualDriverTest : public ::testing::Test {
 protected:
  // Order matters here. The board must be plugged before InterfaceAt can find it, and the channel
  // name is the interface path plus "\\FW_UPDATE". Each ASSERT stops the test if its step fails,
  // so no test body runs with an invalid handle.
  void SetUp() override {
    instance = bus.Plug(board);
    InterfaceInfo info{};
    ASSERT_EQ(bus.InterfaceAt(kVexoInterfaceClass, 0, info), EnumerationResult::kFound);
    path = info.path;
    handle = driver.OpenChannel(path + "\\FW_UPDATE");
    ASSERT_NE(handle, kInvalidDriverHandle);
  }

  // `in` and `out` are byte counts within the one buffer, which serves for both input and output.
  // The count the driver reports is copied to `returned` whenever a pointer is given, even when
  // the call fails.
  bool Send(std::uint32_t function, std::vector<std::uint8_t>& buffer, std::uint32_t in,
            std::uint32_t out, std::uint32_t* returned = nullptr) {
    std::uint32_t count = 0;
    const bool ok = driver.IoControl(handle, DriverCode(function), buffer.data(), in, out, count);
    if (returned != nullptr) *returned = count;
    return ok;
  }

  // A control transfer: setup packet then data, as the device handle builds it.
  bool Transfer(const SetupPacket& setup, std::uint32_t* returned = nullptr) {
    // For a length of 4096 the buffer is 4104 bytes: the header fills bytes 0..7 and the zeroed
    // data area follows. The whole size is passed as both the in and the out count.
    std::vector<std::uint8_t> buffer(8 + setup.length, 0);
    buffer[0] = setup.requestType;
    buffer[1] = setup.request;
    StoreLe16(&buffer[2], setup.value);
    StoreLe16(&buffer[4], setup.index);
    StoreLe16(&buffer[6], setup.length);
    const auto size = static_cast<std::uint32_t>(buffer.size());
    return Send(fn::kControlTransfer, buffer, size, size, returned);
  }

  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualDevice board{DeviceKind::kBlock, 'A'};
  std::uint32_t instance = 0;
  std::string path;
  DriverHandle handle = kInvalidDriverHandle;
};

TEST_F(VirtualDriverTest, OpensOnlyTheFirmwareUpdateNameOfAPresentInterface) {
  // The bare interface path and the name of an absent interface are both refused. FailOpen then
  // makes even the correct name fail, so only the channel from SetUp is counted as open.
  EXPECT_EQ(driver.OpenChannel(path), kInvalidDriverHandle);
  EXPECT_EQ(driver.OpenChannel("other\\FW_UPDATE"), kInvalidDriverHandle);
  driver.FailOpen(true);
  EXPECT_EQ(driver.OpenChannel(path + "\\FW_UPDATE"), kInvalidDriverHandle);
  EXPECT_EQ(driver.OpenChannels(), 1u);
}

TEST_F(VirtualDriverTest, TheDescriptorCarriesIdsAndReleaseAtTheirOffsets) {
  // The descriptor holds each identity value as a little-endian 16-bit field: vendor at offset 6,
  // product at 8 and release at 10.
  board.SetIdentity(0x1234, 0x5678, 0x0300);
  std::vector<std::uint8_t> descriptor(16, 0);
  std::uint32_t returned = 0;
  ASSERT_TRUE(Send(fn::kDeviceDescriptor, descriptor, 16, 16, &returned));
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(LoadLe16(&descriptor[0]), 0x0200);  // bcdUSB
  EXPECT_EQ(LoadLe16(&descriptor[6]), 0x1234);
  EXPECT_EQ(LoadLe16(&descriptor[8]), 0x5678);
  EXPECT_EQ(LoadLe16(&descriptor[10]), 0x0300);
}

TEST_F(VirtualDriverTest, VersionStatusAndFlashAccessAnswerTheirKnobs) {
  std::vector<std::uint8_t> word(8, 0xEE);
  ASSERT_TRUE(Send(fn::kDriverVersion, word, 0, 4));
  // This is the version the driver answers before any SetDriverVersion call.
  EXPECT_EQ(LoadLe32(word.data()), 0x02090C00u);
  driver.SetDriverVersion(0x02090BFF);
  ASSERT_TRUE(Send(fn::kDriverVersion, word, 0, 4));
  EXPECT_EQ(LoadLe32(word.data()), 0x02090BFFu);

  driver.SetStatusFlags(0x8001);
  // The status reply is 8 bytes: the flags set above in the first word and zero in the second.
  ASSERT_TRUE(Send(fn::kStatusFlags, word, 0, 8));
  EXPECT_EQ(LoadLe32(word.data()), 0x8001u);
  EXPECT_EQ(LoadLe32(word.data() + 4), 0u);

  std::vector<std::uint8_t> none;
  EXPECT_TRUE(Send(fn::kPrepareFlashAccess, none, 0, 0));
  // A count of 1 fails only the next call to this function; the call after it succeeds again.
  driver.FailFunction(fn::kPrepareFlashAccess, 1);
  EXPECT_FALSE(Send(fn::kPrepareFlashAccess, none, 0, 0));
  EXPECT_TRUE(Send(fn::kPrepareFlashAccess, none, 0, 0));
}

TEST_F(VirtualDriverTest, RequestsWithTooSmallBuffersOrUnknownFunctionsFail) {
  std::vector<std::uint8_t> buffer(300, 0);
  struct Case {
    std::uint32_t function, in, out;
  };
  // Each case pairs a function with buffer sizes it must reject, and 99 is a function the driver
  // does not know. The function number is streamed so a failure names its case.
  const Case cases[] = {
      {fn::kQuery0, 0, 63},
      {fn::kQuery39, 0, 3},
      {fn::kDeviceDescriptor, 16, 8},
      {fn::kDriverVersion, 0, 2},
      {fn::kParameterQuery, 4, 260},
      {fn::kStatusFlags, 0, 4},
      {99, 0, 64},
  };
  for (const Case& c : cases) EXPECT_FALSE(Send(c.function, buffer, c.in, c.out)) << c.function;
}

TEST_F(VirtualDriverTest, ControlTransfersCountTheSetupBytesForInOnly) {
  std::uint32_t returned = 0;
  // requestType 0xC0 has the device-to-host direction bit set, so `returned` counts the 8 setup
  // bytes plus the 4096 bytes read. With 0x40 (host-to-device) below, only the 4096 data bytes
  // count.
  ASSERT_TRUE(Transfer({0xC0, 0x55, 0, 2, 4096}, &returned));
  EXPECT_EQ(returned, 8u + 4096u);
  // The short fault cuts the page read to 10 bytes, so the reply is 8 + 10 = 18.
  board.AddFault({BootRequest::kReadPage, Fault::kShort, {}, 10});
  ASSERT_TRUE(Transfer({0xC0, 0x55, 0, 2, 4096}, &returned));
  EXPECT_EQ(returned, 8u + 10u);
  ASSERT_TRUE(Transfer({0x40, 0x55, 0, 8, 4096}, &returned));
  EXPECT_EQ(returned, 4096u);
  EXPECT_FALSE(Transfer({0xC0, 0x57, 0, 0, 8}, &returned));  // a stall fails the request
  EXPECT_EQ(returned, 0u);

  // The last record keeps the stalled transfer's exact setup packet, its failure and the instance
  // number from SetUp.
  const auto& records = driver.Records();
  EXPECT_EQ(records.back().setup, (SetupPacket{0xC0, 0x57, 0, 0, 8}));
  EXPECT_FALSE(records.back().succeeded);
  EXPECT_EQ(records.back().deviceInstance, instance);
}

TEST_F(VirtualDriverTest, ARestartLeavesTheBusAndReturnsWhenDue) {
  // With the clock at 1000 and a return delay of 700, the restart request (0x52) removes the board
  // at once and schedules its return for 1000 + 700 = 1700. RunDue(1001) then reports the
  // departure, 1699 has nothing due, and 1700 brings the board back.
  bus.SetReturnDelayMs(700);
  bus.RunDue(1000);
  ASSERT_TRUE(Transfer({0x40, 0x52, 0, 0, 0}));
  EXPECT_FALSE(bus.IsPresent(board));
  EXPECT_EQ(bus.NextDueMs(), 1700u);
  EXPECT_TRUE(bus.RunDue(1001));  // the departure
  EXPECT_FALSE(bus.RunDue(1699));
  EXPECT_TRUE(bus.RunDue(1700));  // the return
  EXPECT_TRUE(bus.IsPresent(board));
  EXPECT_FALSE(bus.NextDueMs().has_value());

  // The channel opened before the restart does not reach the returned device.
  std::vector<std::uint8_t> none;
  // The handle from before the restart now fails. A channel opened again after the return works.
  EXPECT_FALSE(Send(fn::kPrepareFlashAccess, none, 0, 0));
  handle = driver.OpenChannel(path + "\\FW_UPDATE");
  EXPECT_TRUE(Send(fn::kPrepareFlashAccess, none, 0, 0));
}

// A block device that refused the restart is unplugged and plugged in by
// hand: it installs its staged blocks as it powers up.
TEST_F(VirtualDriverTest, ADevicePluggedInAgainInstallsTheBlocksStagedBeforeItLeft) {
  // Because the restart stalls, the board stays on the bus. Flash read 2 stays erased after the
  // failed restart and after the unplug. Only plugging the board in again writes the staged zeros,
  // and the board keeps its instance number.
  board.AddFault({BootRequest::kRestart, Fault::kStall});
  ASSERT_TRUE(Transfer({0x40, 0x55, 0, 8, 4096}));  // block 0 staged, all zeros
  EXPECT_FALSE(Transfer({0x40, 0x52, 0, 0, 0}));
  EXPECT_TRUE(bus.IsPresent(board));
  EXPECT_EQ(board.ReadFlash(2), std::vector<std::uint8_t>(4096, VirtualDevice::kErasedByte));

  bus.Unplug(board);
  EXPECT_EQ(board.ReadFlash(2), std::vector<std::uint8_t>(4096, VirtualDevice::kErasedByte));
  EXPECT_EQ(bus.Plug(board), instance);
  EXPECT_EQ(board.ReadFlash(2), std::vector<std::uint8_t>(4096, 0));
}

TEST_F(VirtualDriverTest, ADeviceThatVanishesMidTransferLeavesForGood) {
  // The vanish fault is armed for a page write with 9 in the setup's index field. The write at
  // index 8 succeeds, the one at 9 fails, and the board leaves with no return scheduled. RunDue(0)
  // still reports that change, after which enumeration finds nothing at index 0.
  board.AddFault({BootRequest::kWritePage, Fault::kVanish, 9});
  EXPECT_TRUE(Transfer({0x40, 0x55, 0, 8, 4096}));
  EXPECT_FALSE(Transfer({0x40, 0x55, 0, 9, 4096}));
  EXPECT_FALSE(bus.IsPresent(board));
  EXPECT_FALSE(bus.NextDueMs().has_value());
  EXPECT_TRUE(bus.RunDue(0));
  InterfaceInfo info{};
  EXPECT_EQ(bus.InterfaceAt(kVexoInterfaceClass, 0, info), EnumerationResult::kEnd);
}

TEST_F(VirtualDriverTest, ANodeCanLingerAfterItsInterfaceHasGone) {
  // After the unplug at 5000 with a linger of 200, the node still answers at 5199. It is gone at
  // 5000 + 200 = 5200, and the failed query leaves the status cleared to 0.
  std::uint64_t now = 5000;
  bus.SetTimeSource([&] { return now; });
  bus.SetNodeLingerMs(200);
  std::uint32_t status = 0;
  ASSERT_TRUE(bus.GetNodeStatus(instance, status));
  EXPECT_EQ(status, kNodeDriverLoaded | kNodeStarted);
  bus.Unplug(board);
  now = 5199;
  EXPECT_TRUE(bus.GetNodeStatus(instance, status));
  now = 5200;
  EXPECT_FALSE(bus.GetNodeStatus(instance, status));
  EXPECT_EQ(status, 0u);
}

TEST_F(VirtualDriverTest, TheBusAnswersOnlyItsInterfaceClass) {
  InterfaceInfo info{};
  InterfaceClass other = kVexoInterfaceClass;
  // Flipping the lowest bit of data1 yields a class that differs from the bus's class in one bit
  // only.
  other.data1 ^= 1;
  EXPECT_EQ(bus.InterfaceAt(other, 0, info), EnumerationResult::kEnd);
  EXPECT_EQ(bus.InterfaceAt(kVexoInterfaceClass, 0, info), EnumerationResult::kFound);
  EXPECT_EQ(info.deviceInstance, instance);
  EXPECT_EQ(bus.InterfaceAt(kVexoInterfaceClass, 1, info), EnumerationResult::kEnd);
}

}  // namespace
}  // namespace vexo::test
