#include "sim/virtual_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vexo::test {
namespace {

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t value) {
  return std::vector<std::uint8_t>(size, value);
}

SetupPacket PageIn(std::uint16_t index, std::uint16_t length) {
  return {0xC0, 0x55, 0, index, length};
}
SetupPacket PageOut(std::uint16_t index, std::uint16_t length) {
  return {0x40, 0x55, 0, index, length};
}
const SetupPacket kVersionIn{0xC0, 0x56, 0, 0, 8};
const SetupPacket kRestartOut{0x40, 0x52, 0, 0, 0};

TEST(VirtualDeviceTest, TheKindsDifferInReleaseAndPageSize) {
  const VirtualDevice paged(DeviceKind::kPaged), block(DeviceKind::kBlock);
  EXPECT_EQ(paged.Release(), 0x0200);
  EXPECT_EQ(paged.PageSize(), 512u);
  EXPECT_EQ(block.Release(), 0x0100);
  EXPECT_EQ(block.PageSize(), 4096u);
  EXPECT_EQ(paged.Vendor(), 0x0A4A);
  EXPECT_EQ(paged.Product(), 0x6A02);
}

TEST(VirtualDeviceTest, APageWrittenReadsBackTheSame) {
  VirtualDevice device(DeviceKind::kPaged);
  auto page = Filled(512, 0x42);
  EXPECT_EQ(device.HandleControl(PageOut(16, 512), page).status, ControlStatus::kDone);
  auto back = Filled(512, 0);
  const ControlResult result = device.HandleControl(PageIn(16, 512), back);
  EXPECT_EQ(result.status, ControlStatus::kDone);
  EXPECT_EQ(result.length, 512);
  EXPECT_EQ(back, page);
  EXPECT_EQ(device.ReadFlash(17), Filled(512, VirtualDevice::kErasedByte));
}

TEST(VirtualDeviceTest, TheVersionReplyCarriesVariantMajorAndMinorTimesTenPlusPatch) {
  VirtualDevice device(DeviceKind::kPaged, 'B');
  device.SetVersion('B', 1, 2, 3);
  std::vector<std::uint8_t> reply(8, 0xEE);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).length, 8);
  EXPECT_EQ(reply, (std::vector<std::uint8_t>{'B', 1, 23, 0, 0, 0, 0, 0}));
}

// Firmware tagged with its version, as the demo images are.
std::vector<std::uint8_t> TaggedFirmware(std::size_t size, std::uint8_t major,
                                         std::uint8_t minorPatch) {
  std::vector<std::uint8_t> bytes = Filled(size, 0x33);
  std::copy(VirtualDevice::kVersionTag.begin(), VirtualDevice::kVersionTag.end(), bytes.begin());
  bytes[4] = '4';
  bytes[5] = major;
  bytes[6] = minorPatch;
  return bytes;
}

std::vector<std::uint8_t> ReadVersionReply(VirtualDevice& device) {
  std::vector<std::uint8_t> reply(8, 0xEE);
  device.HandleControl(kVersionIn, reply);
  return reply;
}

// Sends the pages [first, first + count) of a tagged image through the boot
// code, the tag in the image's first page (device index 16).
void SendImagePages(VirtualDevice& device, std::uint16_t first, std::uint16_t count) {
  for (std::uint16_t index = first; index < first + count; ++index) {
    auto page = index == 16 ? TaggedFirmware(512, 1, 20) : Filled(512, 0x33);
    device.HandleControl(PageOut(index, 512), page);
  }
}

const std::vector<std::uint8_t> kFirstVersion{'4', 1, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kTaggedVersion{'4', 1, 20, 0, 0, 0, 0, 0};

TEST(VirtualDeviceTest, InstalledFirmwareTaggedWithItsVersionRunsThatVersion) {
  VirtualDevice paged(DeviceKind::kPaged);
  auto page = TaggedFirmware(512, 1, 20);
  paged.HandleControl(PageOut(17, 512), page);  // not the first page of the firmware
  EXPECT_EQ(ReadVersionReply(paged), kFirstVersion);
  SendImagePages(paged, 16, 240);  // the whole image of variant 4's layout
  EXPECT_EQ(ReadVersionReply(paged), kTaggedVersion);

  // The block device runs the new firmware only once it has installed it.
  VirtualDevice block(DeviceKind::kBlock);
  auto first = TaggedFirmware(4096, 2, 31);
  block.HandleControl(PageOut(8, 4096), first);
  EXPECT_EQ(ReadVersionReply(block)[1], 1);
  block.Reboot();
  EXPECT_EQ(ReadVersionReply(block), (std::vector<std::uint8_t>{'4', 2, 31, 0, 0, 0, 0, 0}));
}

// A paged write that stops short of the image's last page, or skips one,
// installs nothing: the device goes on running what it ran, and only a
// later complete write installs the image.
TEST(VirtualDeviceTest, APagedImageSentOnlyInPartIsNotInstalled) {
  struct Case {
    const char* name;
    std::function<void(VirtualDevice&)> send;
  };
  const Case cases[] = {
      {"first page only", [](VirtualDevice& d) { SendImagePages(d, 16, 1); }},
      {"one page short", [](VirtualDevice& d) { SendImagePages(d, 16, 239); }},
      {"a page skipped",
       [](VirtualDevice& d) {
         SendImagePages(d, 16, 100);
         SendImagePages(d, 117, 139);
       }},
      {"failed at a tenth",
       [](VirtualDevice& d) {
         d.AddFault({BootRequest::kWritePage, Fault::kStall, std::uint16_t{40}});
         SendImagePages(d, 16, 240);
         d.ClearFaults();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDevice paged(DeviceKind::kPaged);
    c.send(paged);
    EXPECT_EQ(ReadVersionReply(paged), kFirstVersion);
    SendImagePages(paged, 16, 240);
    EXPECT_EQ(ReadVersionReply(paged), kTaggedVersion);
  }

  // Another variant's layout holds 112 pages.
  VirtualDevice small(DeviceKind::kPaged, 'B');
  SendImagePages(small, 16, 111);
  EXPECT_EQ(ReadVersionReply(small)[0], 'B');
  SendImagePages(small, 16, 112);
  EXPECT_EQ(ReadVersionReply(small), kTaggedVersion);
}

// A device that stops answering: the requests after the given number get
// no answer at all, until the knob is cleared.
TEST(VirtualDeviceTest, AMuteDeviceAnswersNothing) {
  VirtualDevice device(DeviceKind::kPaged);
  device.StopAnsweringAfter(1);
  std::vector<std::uint8_t> reply(8);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kDone);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kNoAnswer);
  EXPECT_EQ(device.HandleControl(kRestartOut, {}).status, ControlStatus::kNoAnswer);
  EXPECT_EQ(device.ControlLog().size(), 3u);
  device.ClearFaults();
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kDone);
}

// The boot code installs the staged blocks whenever it starts: after an
// accepted restart request, or when the device is plugged in again (the way
// a device that refused the restart gets its firmware).
TEST(VirtualDeviceTest, TheBlockBootCodeInstallsTheBlocksStagedAt8PlusKAt2PlusKWhenItStarts) {
  struct Case {
    const char* name;
    std::function<void(VirtualDevice&)> start;
  };
  const Case cases[] = {
      {"restart request",
       [](VirtualDevice& d) {
         EXPECT_EQ(d.HandleControl(kRestartOut, {}).status, ControlStatus::kRestarting);
       }},
      {"plugged in", [](VirtualDevice& d) { d.PowerUp(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDevice device(DeviceKind::kBlock);
    const auto oldFirmware = Filled(4 * 4096, 0x11);
    device.WriteFlash(2, oldFirmware);
    auto block1 = Filled(4096, 0xB1), block2 = Filled(4096, 0xB2);
    device.HandleControl(PageOut(9, 4096), block1);
    device.HandleControl(PageOut(10, 4096), block2);
    EXPECT_EQ(device.ReadFlash(3), Filled(4096, 0x11));  // not before the boot code starts

    c.start(device);
    EXPECT_EQ(device.ReadFlash(2), Filled(4096, 0x11));  // block 0 was not written
    EXPECT_EQ(device.ReadFlash(3), block1);
    EXPECT_EQ(device.ReadFlash(4), block2);
    EXPECT_EQ(device.ReadFlash(5), Filled(4096, 0x11));

    // A start without a write since keeps what is installed, even when the
    // staging area was changed behind the boot code's back.
    device.WriteFlash(9, Filled(4096, 0xC1));
    device.Reboot();
    device.PowerUp();
    EXPECT_EQ(device.ReadFlash(3), block1);
  }
}

// A paged device writes its firmware in place: powering up changes nothing.
TEST(VirtualDeviceTest, APagedDevicePoweringUpKeepsItsFlashAndVersion) {
  VirtualDevice paged(DeviceKind::kPaged);
  SendImagePages(paged, 16, 100);
  const std::vector<std::uint8_t> flash = paged.ReadFlash(0, paged.PageCount());
  paged.PowerUp();
  EXPECT_EQ(paged.ReadFlash(0, paged.PageCount()), flash);
  EXPECT_EQ(ReadVersionReply(paged), kFirstVersion);
}

TEST(VirtualDeviceTest, AnythingElseStalls) {
  const SetupPacket cases[] = {
      {0xC1, 0x55, 0, 16, 512},  // interface recipient
      {0x80, 0x55, 0, 16, 512},  // standard request type
      {0xC0, 0x57, 0, 0, 8},     // unknown request
      {0x40, 0x56, 0, 0, 8},     // version written
      {0xC0, 0x52, 0, 0, 0},     // restart read
      PageIn(256, 512),          // beyond the flash
  };
  for (const SetupPacket& setup : cases) {
    VirtualDevice device(DeviceKind::kPaged);
    auto data = Filled(setup.length, 0);
    EXPECT_EQ(device.HandleControl(setup, data).status, ControlStatus::kStall)
        << int{setup.requestType} << " " << int{setup.request};
  }
}

TEST(VirtualDeviceTest, FaultKnobs) {
  struct Case {
    const char* name;
    FaultRule rule;
    SetupPacket setup;
    ControlStatus status;
    std::uint16_t length;
    std::uint8_t firstByte;  // of the reply (IN), else of the page in flash
  };
  constexpr auto kRead = BootRequest::kReadPage;
  constexpr auto kWrite = BootRequest::kWritePage;
  constexpr auto kDone = ControlStatus::kDone;
  constexpr auto kStall = ControlStatus::kStall;
  const Case cases[] = {
      {"stall read", {kRead, Fault::kStall}, PageIn(16, 512), kStall, 0, 0xEE},
      {"stall at its index", {kRead, Fault::kStall, 16}, PageIn(16, 512), kStall, 0, 0xEE},
      {"not at another index", {kRead, Fault::kStall, 17}, PageIn(16, 512), kDone, 512, 0x42},
      {"short read", {kRead, Fault::kShort, {}, 100}, PageIn(16, 512), kDone, 100, 0x42},
      {"corrupt read", {kRead, Fault::kCorrupt}, PageIn(16, 512), kDone, 512, 0xBD},
      {"vanish", {kRead, Fault::kVanish}, PageIn(16, 512), ControlStatus::kVanished, 0, 0xEE},
      {"stall write", {kWrite, Fault::kStall}, PageOut(16, 512), kStall, 0, 0x42},
      {"short write", {kWrite, Fault::kShort, {}, 100}, PageOut(16, 512), kDone, 100, 0x77},
      {"corrupt write", {kWrite, Fault::kCorrupt}, PageOut(16, 512), kDone, 512, 0x88},
      {"refuse restart", {BootRequest::kRestart, Fault::kStall}, kRestartOut, kStall, 0, 0x42},
      {"fail version", {BootRequest::kReadVersion, Fault::kStall}, kVersionIn, kStall, 0, 0xEE},
  };
  for (const Case& c : cases) {
    VirtualDevice device(DeviceKind::kPaged);
    device.WriteFlash(16, Filled(512, 0x42));
    device.AddFault(c.rule);
    auto data = Filled(c.setup.length, c.setup.IsIn() ? 0xEE : 0x77);
    const ControlResult result = device.HandleControl(c.setup, data);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.length, c.length) << c.name;
    const std::vector<std::uint8_t> page = device.ReadFlash(16);
    EXPECT_EQ(c.setup.IsIn() ? data[0] : page[0], c.firstByte) << c.name;
    if (c.setup.IsIn() && c.length < c.setup.length) {
      EXPECT_EQ(data[c.length], 0xEE) << c.name;
    }
    if (!c.setup.IsIn()) {
      EXPECT_EQ(page[511], c.length == 512 ? 0x77 : 0x42) << c.name;
    }
  }
}

TEST(VirtualDeviceTest, AFaultWithACountHitsThatManyRequests) {
  VirtualDevice device(DeviceKind::kPaged);
  device.AddFault({BootRequest::kReadVersion, Fault::kStall, std::nullopt, 0, 2});
  std::vector<std::uint8_t> reply(8);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kStall);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kStall);
  EXPECT_EQ(device.HandleControl(kVersionIn, reply).status, ControlStatus::kDone);
  EXPECT_EQ(device.ControlLog().size(), 3u);
}

}  // namespace
}  // namespace vexo::test
