/*
 * Exercises USBDevice over the emulator's bus and driver, reading the driver's records to see
 * which I/O requests each method sends, with what sizes and in what order. The fixture builds the
 * object with new and takes one reference; after that single AddRef one Release is the last, so
 * tests that release it themselves null the pointer to keep TearDown from releasing again. A
 * second group swaps in CountingDriver, which claims arbitrary byte counts, to check how control
 * transfers copy reply data into the caller's buffer.
 */
#include "device/usb_device.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "device/driver_functions.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/driver_traffic.h"

namespace vexo::test {
namespace {

namespace fn = driver_function;
using Functions = std::vector<std::uint32_t>;

// A device object on the emulator, held by the test's own reference.
class USBDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Attach(bus.Plug(board)); }
  void TearDown() override {
    if (device != nullptr) device->Release();
  }

  // Releases any previous object first, so a test can re-attach to another board; the path of the
  // bus's first interface is used unless one is given.
  void Attach(std::uint32_t instance, const std::string& path = {}) {
    if (device != nullptr) device->Release();
    InterfaceInfo info{};
    bus.InterfaceAt(kVexoInterfaceClass, 0, info);
    device = new USBDevice(driver, path.empty() ? info.path : path, instance);
    device->AddRef();
  }

  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualDevice board{DeviceKind::kPaged, '4'};
  USBDevice* device = nullptr;
};

TEST_F(USBDeviceTest, OpenFormsTheChannelNameAndSendsItsFourQueriesInOrder) {
  ASSERT_TRUE(device->Open());
  EXPECT_TRUE(device->IsOpen());
  const auto& records = driver.Records();
  // The open, then four I/O requests; sizes and the parameter are pinned exactly so any change in
  // what Open sends shows here.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].op, DriverOp::kOpen);
  EXPECT_TRUE(records[0].succeeded);
  EXPECT_EQ(IoFunctions(driver),
            (Functions{fn::kQuery0, fn::kQuery1, fn::kQuery39, fn::kParameterQuery}));
  EXPECT_EQ(records[1].outputSize, 64u);
  EXPECT_EQ(records[2].outputSize, 64u);
  EXPECT_EQ(records[3].outputSize, 4u);
  EXPECT_EQ(records[4].inputSize, 260u);
  EXPECT_EQ(records[4].outputSize, 260u);
  EXPECT_EQ(records[4].parameter, 45u);
}

TEST_F(USBDeviceTest, OpenOnAnOpenDeviceSendsNothing) {
  ASSERT_TRUE(device->Open());
  driver.ClearRecords();
  EXPECT_TRUE(device->Open());
  EXPECT_TRUE(driver.Records().empty());
}

TEST_F(USBDeviceTest, OpenSucceedsWhenAllFourQueriesFail) {
  for (std::uint32_t function : {fn::kQuery0, fn::kQuery1, fn::kQuery39, fn::kParameterQuery}) {
    driver.FailFunction(function);
  }
  // All four queries are still sent when each fails, and Open succeeds once the channel itself is
  // open.
  EXPECT_TRUE(device->Open());
  EXPECT_EQ(IoFunctions(driver).size(), 4u);
}

TEST_F(USBDeviceTest, OpenFailsWithoutQueriesWhenTheChannelCannotBeOpened) {
  driver.FailOpen(true);
  EXPECT_FALSE(device->Open());
  EXPECT_FALSE(device->IsOpen());
  // A refused channel ends Open before any query is sent.
  EXPECT_TRUE(IoFunctions(driver).empty());
}

TEST_F(USBDeviceTest, ChannelNamesLongerThanThePathRecordAreNotOpened) {
  // "<path>\FW_UPDATE" must fit 259 characters: a path of 249 does, 250 does not.
  struct Case {
    std::size_t pathLength;
    bool opens;
  };
  // Each case plugs a fresh board under a path of that length and gives the object the same path;
  // no driver record at all means the name was refused before the driver was asked.
  for (const Case& c : {Case{249, true}, Case{250, false}}) {
    VirtualDevice other(DeviceKind::kPaged);
    const std::string path(c.pathLength, 'p');
    Attach(bus.Plug(other, path), path);
    driver.ClearRecords();
    EXPECT_EQ(device->Open(), c.opens) << c.pathLength;
    EXPECT_EQ(driver.Records().empty(), !c.opens) << c.pathLength;
    // Released here so the next Attach does not release it again, and nulled for TearDown.
    device->Release();
    device = nullptr;
    bus.Unplug(other);
  }
}

TEST_F(USBDeviceTest, EveryDriverOperationOnAClosedDeviceFailsAndSendsNothing) {
  std::uint16_t transferred = 77;
  std::array<std::uint8_t, 16> descriptor;
  descriptor.fill(0xEE);
  FirmwareVersion version{1, 2, 3, 4, 'x', "old"};
  std::uint32_t flags = 0;
  std::uint8_t data[8] = {};
  // Every operation must fail on a closed device without a driver record; the outputs then show
  // which methods still touched their arguments.
  const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
      {"ControlTransfer",
       [&] {
         return device->ControlTransfer(kDirectionIn, kRequestTypeVendor, kRecipientDevice, 0x55, 0,
                                        16, data, 8, &transferred);
       }},
      {"GetDeviceDescriptor", [&] { return device->GetDeviceDescriptor(descriptor); }},
      {"GetDriverVersion", [&] { return device->GetDriverVersion(version); }},
      {"GetFirmwareVersion", [&] { return device->GetFirmwareVersion(version); }},
      {"PrepareFlashAccess", [&] { return device->PrepareFlashAccess(); }},
      {"RestartDevice", [&] { return device->RestartDevice(); }},
      {"QueryStatusFlags", [&] { return device->QueryStatusFlags(flags); }},
  };
  for (const auto& [name, operation] : operations) EXPECT_FALSE(operation()) << name;
  EXPECT_TRUE(driver.Records().empty());
  EXPECT_EQ(transferred, 0);  // an IN transfer clears it before it looks at the device
  EXPECT_EQ(descriptor[0], 0xEE);
  // The record started as {1, 2, 3, 4, 'x', "old"}; ending zero shows it was cleared although
  // every call failed.
  EXPECT_EQ(version, FirmwareVersion{});
}

TEST_F(USBDeviceTest, CloseOnAClosedDeviceDoesNothing) {
  device->Close();
  EXPECT_TRUE(driver.Records().empty());
}

TEST_F(USBDeviceTest, ReleasingTheLastReferenceClosesAnOpenHandle) {
  ASSERT_TRUE(device->Open());
  // An extra reference taken and dropped leaves the channel open; only dropping the fixture's own
  // reference, the last, closes it.
  device->AddRef();
  device->Release();
  EXPECT_EQ(driver.OpenChannels(), 1u);
  device->Release();
  device = nullptr;
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_EQ(driver.Records().back().op, DriverOp::kClose);
}

TEST_F(USBDeviceTest, ControlTransferSendsTheSetupPacketAndTheOutData) {
  ASSERT_TRUE(device->Open());
  driver.ClearRecords();
  std::vector<std::uint8_t> page(512, 0x5A);
  std::uint16_t transferred = 77;
  ASSERT_TRUE(device->ControlTransfer(kDirectionOut, kRequestTypeVendor, kRecipientDevice, 0x55,
                                      0x1234, 20, page.data(), 512, &transferred));
  EXPECT_EQ(transferred, 77);  // OUT never writes it
  ASSERT_EQ(driver.Records().size(), 1u);
  const DriverRecord& record = driver.Records()[0];
  // Both directions carry the 8-byte setup packet ahead of the 512 data bytes, 520 in all.
  EXPECT_EQ(record.inputSize, 520u);
  EXPECT_EQ(record.outputSize, 520u);
  EXPECT_EQ(record.setup, (SetupPacket{0x40, 0x55, 0x1234, 20, 512}));
  // The board applied the OUT data, so flash page 20 now holds the 512 bytes sent.
  EXPECT_EQ(board.ReadFlash(20), page);
}

TEST_F(USBDeviceTest, GetDriverVersionSplitsTheWordByBytes) {
  struct Case {
    std::uint32_t word;
    FirmwareVersion expected;
  };
  // The word is split high byte first: 0x02090C00 gives 2, 9, 12, 0, with no variant and an empty
  // text.
  const Case cases[] = {
      {0x02090C00, {2, 9, 12, 0, 0, ""}},
      {0x02090BFF, {2, 9, 11, 255, 0, ""}},
      {0xFF000001, {255, 0, 0, 1, 0, ""}},
  };
  ASSERT_TRUE(device->Open());
  for (const Case& c : cases) {
    driver.SetDriverVersion(c.word);
    // Filled with junk so the comparison proves every field, text included, is overwritten.
    FirmwareVersion version{9, 9, 9, 9, 'z', "junk"};
    EXPECT_TRUE(device->GetDriverVersion(version));
    EXPECT_EQ(version, c.expected) << std::hex << c.word;
  }
}

TEST_F(USBDeviceTest, GetDriverVersionFailureLeavesTheRecordZero) {
  ASSERT_TRUE(device->Open());
  driver.FailFunction(fn::kDriverVersion);
  FirmwareVersion version{9, 9, 9, 9, 'z', "junk"};
  EXPECT_FALSE(device->GetDriverVersion(version));
  // A failed query leaves zeros behind, not the junk.
  EXPECT_EQ(version, FirmwareVersion{});
}

TEST_F(USBDeviceTest, GetFirmwareVersionDecodesTheReplyAndQueriesParameter22) {
  struct Case {
    std::array<std::uint8_t, 8> reply;
    FirmwareVersion expected;
  };
  // The cases show the reply's layout: byte 0 is the variant character, byte 1 the first number,
  // and byte 2 split by tens, so 0x17 (23) gives 2 and 3 and 0xFF (255) gives 25 and 5.
  const Case cases[] = {
      {{0x34, 0x01, 0x17}, {1, 2, 3, 0, '4', "1.2.3"}},
      {{'B', 0xFF, 0xFF}, {255, 25, 5, 0, 'B', "255.25.5"}},
  };
  ASSERT_TRUE(device->Open());
  for (const Case& c : cases) {
    board.SetVersionReply(c.reply);
    driver.ClearRecords();
    FirmwareVersion version;
    EXPECT_TRUE(device->GetFirmwareVersion(version));
    EXPECT_EQ(version, c.expected);
    EXPECT_EQ(IoFunctions(driver), (Functions{fn::kControlTransfer, fn::kParameterQuery}));
    // The version read is a control transfer with the packet ReadVersion sends, then a parameter
    // query with 22.
    EXPECT_EQ(driver.Records()[0].setup, (SetupPacket{0xC0, 0x56, 0, 0, 8}));
    EXPECT_EQ(driver.Records()[1].parameter, 22u);
  }
}

TEST_F(USBDeviceTest, GetFirmwareVersionCountsBytesNotReturnedAsZero) {
  ASSERT_TRUE(device->Open());
  board.SetVersion('4', 3, 4, 5);
  // Only two reply bytes arrive, variant '4' and 3; the missing third byte counts as zero, giving
  // 3.0.0.
  board.AddFault({BootRequest::kReadVersion, Fault::kShort, std::nullopt, 2});
  FirmwareVersion version;
  EXPECT_TRUE(device->GetFirmwareVersion(version));
  EXPECT_EQ(version, (FirmwareVersion{3, 0, 0, 0, '4', "3.0.0"}));
}

TEST_F(USBDeviceTest, GetFirmwareVersionIgnoresAFailingParameterQuery) {
  ASSERT_TRUE(device->Open());
  driver.FailFunction(fn::kParameterQuery);
  FirmwareVersion version;
  EXPECT_TRUE(device->GetFirmwareVersion(version));
  // The parameter query's failure does not fail the read; the board's default reply still yields
  // 1.0.0.
  EXPECT_EQ(version.text, "1.0.0");
}

TEST_F(USBDeviceTest, GetFirmwareVersionFailureLeavesTheRecordZeroAndSkipsTheParameterQuery) {
  ASSERT_TRUE(device->Open());
  board.AddFault({BootRequest::kReadVersion, Fault::kStall});
  driver.ClearRecords();
  FirmwareVersion version{9, 9, 9, 9, 'z', "junk"};
  EXPECT_FALSE(device->GetFirmwareVersion(version));
  EXPECT_EQ(version, FirmwareVersion{});
  // A stalled version request stops before the parameter query, so only the control transfer is
  // recorded.
  EXPECT_EQ(IoFunctions(driver), Functions{fn::kControlTransfer});
}

TEST_F(USBDeviceTest, GetDeviceDescriptorSendsSixteenZeroBytesAndAnswersTheIds) {
  ASSERT_TRUE(device->Open());
  board.SetIdentity(0x0A4A, 0x6A02, 0x0200);
  driver.ClearRecords();
  std::array<std::uint8_t, 16> descriptor;
  descriptor.fill(0xEE);
  ASSERT_TRUE(device->GetDeviceDescriptor(descriptor));
  EXPECT_EQ(driver.Records()[0].function, fn::kDeviceDescriptor);
  EXPECT_EQ(driver.Records()[0].inputSize, 16u);
  EXPECT_EQ(driver.Records()[0].outputSize, 16u);
  // Each 16-bit id lands low byte first in bytes 6 to 11: 0x0A4A as 0x4A then 0x0A.
  EXPECT_EQ((std::array<std::uint8_t, 6>{descriptor[6], descriptor[7], descriptor[8], descriptor[9],
                                         descriptor[10], descriptor[11]}),
            (std::array<std::uint8_t, 6>{0x4A, 0x0A, 0x02, 0x6A, 0x00, 0x02}));

  driver.FailFunction(fn::kDeviceDescriptor);
  EXPECT_FALSE(device->GetDeviceDescriptor(descriptor));
}

TEST_F(USBDeviceTest, PrepareFlashAccessAndStatusFlagsPassTheDriversAnswer) {
  ASSERT_TRUE(device->Open());
  driver.ClearRecords();
  EXPECT_TRUE(device->PrepareFlashAccess());
  EXPECT_EQ(driver.Records()[0].function, fn::kPrepareFlashAccess);
  // Flash preparation sends no buffer in either direction.
  EXPECT_EQ(driver.Records()[0].inputSize + driver.Records()[0].outputSize, 0u);
  driver.FailFunction(fn::kPrepareFlashAccess);
  EXPECT_FALSE(device->PrepareFlashAccess());

  // The flags word is passed through unchanged.
  driver.SetStatusFlags(0x9001);
  std::uint32_t flags = 0;
  EXPECT_TRUE(device->QueryStatusFlags(flags));
  EXPECT_EQ(flags, 0x9001u);
}

// A driver that reports a chosen byte count for control transfers, so the
// byte accounting can be checked beyond what a well-behaved driver answers.
class CountingDriver final : public DriverPort {
 public:
  // The byte count claimed for a control transfer, setup bytes included.
  std::uint32_t reported = 0;
  bool succeed = true;

  DriverHandle OpenChannel(const std::string&) override { return 1; }
  bool LastOpenDenied() const override { return false; }
  // Every code except control transfer succeeds with zero bytes; a control transfer fills the
  // buffer past the setup bytes with each byte's own offset, so copied data can be told by value.
  bool IoControl(DriverHandle, std::uint32_t code, std::uint8_t* buffer, std::uint32_t,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override {
    bytesReturned = 0;
    if (code != DriverCode(fn::kControlTransfer)) return true;
    for (std::uint32_t i = kSetupPacketSize; i < outputSize; ++i) {
      buffer[i] = static_cast<std::uint8_t>(i);
    }
    bytesReturned = reported;
    return succeed;
  }
  void CloseChannel(DriverHandle) override {}
};

TEST(USBDeviceByteAccounting, InTransfersCopyWhatTheDriverReportsBeyondTheSetupBytes) {
  struct Case {
    std::uint32_t reported;
    bool succeed;
    std::uint16_t expectTransferred;
  };
  // Transferred is the reported count less the 8 setup bytes, clamped to 0 and to the 16 asked
  // for: 24 gives 16, 13 gives 5, 5 gives 0.
  const Case cases[] = {
      {24, true, 16},                   // everything asked for
      {13, true, 5},                    // a short reply
      {8, true, 0},                     // the setup bytes alone
      {5, true, 0},                     // below the setup bytes
      {0, true, 0},   {200, true, 16},  // more than asked: only the length is copied
      {24, false, 0},                   // a failed transfer copies nothing
  };
  for (const Case& c : cases) {
    CountingDriver driver;
    driver.reported = c.reported;
    driver.succeed = c.succeed;
    USBDevice device(driver, "path", 1);
    ASSERT_TRUE(device.Open());
    std::array<std::uint8_t, 20> data;
    data.fill(0xEE);
    std::uint16_t transferred = 77;
    EXPECT_EQ(device.ControlTransfer(kDirectionIn, kRequestTypeVendor, kRecipientDevice, 0x55, 0,
                                     16, data.data(), 16, &transferred),
              c.succeed);
    EXPECT_EQ(transferred, c.expectTransferred) << c.reported;
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Byte i of the reply came from buffer offset 8 + i; bytes past the count must keep 0xEE,
      // including the four beyond the requested 16.
      const std::uint8_t expected =
          i < c.expectTransferred ? static_cast<std::uint8_t>(8 + i) : 0xEE;
      EXPECT_EQ(data[i], expected) << c.reported << " byte " << i;
    }
  }
}

TEST(USBDeviceByteAccounting, OutTransfersNeverWriteTransferred) {
  CountingDriver driver;
  driver.reported = 24;
  USBDevice device(driver, "path", 1);
  ASSERT_TRUE(device.Open());
  std::array<std::uint8_t, 16> data{};
  std::uint16_t transferred = 77;
  EXPECT_TRUE(device.ControlTransfer(kDirectionOut, kRequestTypeVendor, kRecipientDevice, 0x55, 0,
                                     16, data.data(), 16, &transferred));
  EXPECT_EQ(transferred, 77);
  // Closed, the OUT transfer fails as well and still leaves transferred untouched.
  device.Close();
  EXPECT_FALSE(device.ControlTransfer(kDirectionOut, kRequestTypeVendor, kRecipientDevice, 0x55, 0,
                                      16, data.data(), 16, &transferred));
  EXPECT_EQ(transferred, 77);
}

}  // namespace
}  // namespace vexo::test
