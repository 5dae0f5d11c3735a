/*
 * Tests the paged write procedure of the controller on emulated devices. A write that goes through
 * sends one ignored read at index 16, then writes and reads back each 512-byte page. It shows the
 * closing question once, and an answer of No reads the version again while Yes runs the exit
 * sequence. Refused writes send nothing and leave the progress bar and the reference copy as they
 * were. Failures show one warning, send nothing after the failing request and return the bar to 0
 * only after the warning. Progress history, virtual timing, status line, buttons and the wait
 * cursor are checked after each run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "device/boot_requests.h"
#include "device/driver_functions.h"
#include "update/procedure_fixture.h"

namespace vexo::test {
namespace {

namespace fn = driver_function;

constexpr const char* kUpdateSuccessful = "Update successful.\r\nQuit Firmware Updater now ?";

using PagedWriteTest = ProcedureTest;

// The traffic of a paged write that went through: one ignored read at the
// first index, then each page written and read back.
std::vector<SetupPacket> PagedWriteTraffic(std::uint16_t pages) {
  // For 240 pages this gives 1 + 2 * 240 = 481 packets.
  std::vector<SetupPacket> traffic{ReadAt(16, 512)};
  for (std::uint16_t n = 0; n < pages; ++n) {
    traffic.push_back(WriteAt(static_cast<std::uint16_t>(16 + n), 512));
    traffic.push_back(ReadAt(static_cast<std::uint16_t>(16 + n), 512));
  }
  return traffic;
}

struct SuccessCase {
  const char* name;
  // The image size must match the chosen device's geometry; a variant 'A' image is written on the
  // 0xE000 device.
  bool largeFlash;  // the paged device running variant '4', else one running 'B'
  char imageVariant;
  std::size_t fileSize;
  std::uint32_t imageSize;
};

void PrintTo(const SuccessCase& c, std::ostream* out) { *out << c.name; }

class PagedWriteSuccess : public PagedWriteTest,
                          public ::testing::WithParamInterface<SuccessCase> {};

// 0x1E000 / 512 = 240 pages; 0xE000 / 512 = 112 pages.
const SuccessCase kSuccessCases[] = {
    {"SameVariantOn0x1E000", true, '4', kLargeImageFileSize, 0x1E000},
    // Images loaded for the 0xE000 geometry carry the any-variant marker.
    {"OtherVariantOn0xE000", false, 'A', kSmallImageFileSize, 0xE000},
};

TEST_P(PagedWriteSuccess, WritesEveryPageWithReadBackAndAsksNoQueriesTheVersion) {
  const SuccessCase& c = GetParam();
  VirtualDevice& device = c.largeFlash ? pagedDevice : otherDevice;
  StartWithImage(&device, c.imageVariant, c.fileSize);
  // Marks the reference copy so the test can tell whether the write replaced it.
  MarkReference();
  const std::uint64_t start = loop.Now();
  // Checked while the question is shown: the image is already in the reference and the bar is back
  // at 0.
  view.ScriptAnswer({MessageAnswer::kNo, 0, [&] {
                       EXPECT_TRUE(ReferenceHoldsImage());  // copied before the question
                       EXPECT_EQ(view.ProgressPosition(), 0u);
                     }});

  Controller().OnWriteFirmware();

  const auto pages = static_cast<std::uint16_t>(c.imageSize / 512);
  std::vector<SetupPacket> expected = PagedWriteTraffic(pages);
  expected.push_back(VersionRead());  // No: the version is read again
  EXPECT_EQ(Traffic(device), expected);
  // Flash access is prepared once for the whole write, not once per page.
  EXPECT_EQ(CountRequests(deviceInstance, fn::kPrepareFlashAccess), 1u);
  EXPECT_EQ(device.ReadFlash(16, pages), ImageBytes(c.imageSize));
  EXPECT_EQ(Messages(), std::vector<Shown>{Question(kUpdateSuccessful)});
  // Only the 10 ms waits take time: one before each page.
  EXPECT_EQ(view.Messages()[0].shownAt - start, pages * 10u);

  std::vector<std::uint32_t> progress{0};
  for (std::uint32_t n = 1; n <= pages; ++n) progress.push_back(n * 512);
  // 240 pages give 0, 512, ..., 122880, then 122880 again and 0 twice.
  progress.insert(progress.end(), {c.imageSize, 0, 0});
  EXPECT_EQ(view.ProgressHistory(), progress);
  EXPECT_EQ(view.ProgressUpper(), c.imageSize);
  // Shows the version read again after No; the emulated device still reports 1.0.0.
  EXPECT_EQ(view.Text(ControlId::kStatusLine), c.largeFlash
                                                   ? "Current firmware version is 1.0.0(k4)"
                                                   : "Current firmware version is 1.0.0(kB)");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_TRUE(view.IsEnabled(ControlId::kVerifyButton));
  EXPECT_FALSE(Controller().IsWriteBusy());
  EXPECT_EQ(view.WaitCursorDepth(), 0);
  EXPECT_TRUE(prompts.Appearances().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PagedWriteSuccess, ::testing::ValuesIn(kSuccessCases), CaseName());

TEST_F(PagedWriteTest, SuccessAndYesRunsTheExitSequence) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  view.ScriptAnswer({MessageAnswer::kYes, 0, {}});

  Controller().OnWriteFirmware();

  EXPECT_TRUE(view.IsEnded());
  EXPECT_EQ(view.Result(), kDialogEnded);
  EXPECT_EQ(Traffic(pagedDevice).back(), RestartRequest());
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  // The markers port is written 1, 0, 1, 0 over a write followed by the exit.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 1, 0}));
  // The exit leaves no driver channel open.
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_FALSE(Controller().IsWriteBusy());
}

// A write command that arrives while the closing question is open (its box
// runs a nested loop) finds the first write still running and does nothing.
TEST_F(PagedWriteTest, SecondWriteInsideTheQuestionDoesNotStart) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  std::size_t requestsBefore = 0;
  // The callback issues a second write while the question is open and checks that no packet was
  // added.
  view.ScriptAnswer({MessageAnswer::kNo, 0, [&] {
                       requestsBefore = Traffic(pagedDevice).size();
                       Controller().OnWriteFirmware();
                       EXPECT_EQ(Traffic(pagedDevice).size(), requestsBefore);
                     }});

  Controller().OnWriteFirmware();

  // 481 packets, 1 + 2 * 240, were sent when the question appeared.
  EXPECT_EQ(requestsBefore, 481u);
  EXPECT_EQ(view.Messages().size(), 1u);
}

// Refused before anything is sent: the bar and the reference stay as they were.
struct RefusalCase {
  const char* name;
  bool withDevice;                   // the paged device running variant '4'
  // Without an image the fixture is started with StartWithoutImage.
  std::optional<char> imageVariant;  // none: no image next to the program
  std::size_t fileSize;
  std::vector<Shown> shown;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PagedWriteRefusal : public PagedWriteTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// A variant 'A' image is written on the 0xE000 device but refused on the 0x1E000 one. The two
// cases without an image or without a device are refused silently.
const RefusalCase kRefusalCases[] = {
    {"NoImageLoaded", true, std::nullopt, 0, {}},
    {"NoCurrentDevice", false, 'A', kSmallImageFileSize, {}},
    {"OtherVariantOn0x1E000",
     true,
     'A',
     kLargeImageFileSize,
     {Warning(
         "This update is not suitable for your device.\r\nPlease contact your manufacturer.")}},
};

TEST_P(PagedWriteRefusal, SendsNothingAndLeavesTheBar) {
  const RefusalCase& c = GetParam();
  VirtualDevice* device = c.withDevice ? &pagedDevice : nullptr;
  if (c.imageVariant) {
    StartWithImage(device, *c.imageVariant, c.fileSize);
  } else {
    StartWithoutImage(device);
  }
  MarkReference();

  // WriteFirmware returns false for a write that did not complete.
  EXPECT_FALSE(Controller().WriteFirmware());

  EXPECT_EQ(Messages(), c.shown);
  EXPECT_TRUE(pagedDevice.ControlLog().empty());
  EXPECT_TRUE(driver.Records().empty());
  EXPECT_TRUE(view.ProgressHistory().empty());
  // The upper bound stays at 0x100000 because the refused write never sets the bar's range.
  EXPECT_EQ(view.ProgressUpper(), 0x100000u);
  EXPECT_TRUE(ReferenceIsMarked());
}

INSTANTIATE_TEST_SUITE_P(Cases, PagedWriteRefusal, ::testing::ValuesIn(kRefusalCases), CaseName());

// Failures while writing, on the 0x1E000 geometry (240 pages of 512 bytes
// from index 16). Places are image offsets cut to 16 bits.
struct FailureCase {
  // lastRequest must be the final packet; progressAtWarning is the bar's position while the
  // warning is shown; deviceStays tells whether the device is still current afterwards.
  const char* name;
  std::function<void(VirtualDevice&, VirtualDriver&)> arrange;
  const char* message;
  std::optional<SetupPacket> lastRequest;  // none: no page request at all
  std::uint32_t progressAtWarning;
  bool deviceStays;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PagedWriteFailure : public PagedWriteTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// shortBytes matters only for Fault::kShort and stays 0 otherwise.
FaultRule At(BootRequest request, Fault fault, std::uint16_t index, std::uint16_t shortBytes = 0) {
  return FaultRule(request, fault, index, shortBytes);
}

// Index 21 is page 5, offset 0xA00; index 255 is the last page, 0x1DE00, shown as 0xDE00. A flash
// that takes wrong bytes at a write is caught by the read-back, so ReadAt(255) is the last
// request.
const FailureCase kFailureCases[] = {
    {"FlashAccessRefused",
     [](VirtualDevice&, VirtualDriver& v) { v.FailFunction(fn::kPrepareFlashAccess); },
     "The device is in use and cannot be updated.\r\n"
     "Close all other applications and retry the firmware update.",
     std::nullopt, 0, true},
    {"WriteFailsAtFirstPage",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kWritePage, Fault::kStall, 16));
     },
     "Write failed at address 0x0000.", WriteAt(16, 512), 0x1E000, true},
    {"WriteFailsAtOffset0x10000",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kWritePage, Fault::kStall, 16 + 128));
     },
     "Write failed at address 0x0000.", WriteAt(16 + 128, 512), 0x1E000, true},
    {"ReadBackShort",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kReadPage, Fault::kShort, 21, 511));
     },
     "Read failed at address 0x0A00.", ReadAt(21, 512), 0x1E000, true},
    {"ReadBackFails",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kReadPage, Fault::kStall, 21));
     },
     "Read failed at address 0x0A00.", ReadAt(21, 512), 0x1E000, true},
    {"ReadBackDiffers",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kReadPage, Fault::kCorrupt, 21));
     },
     "Verify failed at address 0x0A00.", ReadAt(21, 512), 0x1E000, true},
    {"FlashTakesWrongBytesAtLastPage",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kWritePage, Fault::kCorrupt, 255));
     },
     "Verify failed at address 0xDE00.", ReadAt(255, 512), 0x1E000, true},
    {"DeviceVanishesWhileWriting",
     [](VirtualDevice& d, VirtualDriver&) {
       d.AddFault(At(BootRequest::kWritePage, Fault::kVanish, 20));
     },
     "Write failed at address 0x0800.", WriteAt(20, 512), 0x1E000, false},
};

TEST_P(PagedWriteFailure, ShowsOneWarningAndAsksNothing) {
  const FailureCase& c = GetParam();
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  // Arranged after start, so only the write meets the fault or the refused driver function.
  c.arrange(pagedDevice, driver);
  MarkReference();
  std::optional<std::uint32_t> progressAtWarning;
  // The warning is answered Ok; the callback captures the bar while the warning is open.
  view.ScriptAnswer({MessageAnswer::kOk, 0, [&] { progressAtWarning = view.ProgressPosition(); }});

  EXPECT_FALSE(Controller().WriteFirmware());

  EXPECT_EQ(Messages(), std::vector<Shown>{Warning(c.message)});
  const std::vector<SetupPacket>& traffic = pagedDevice.ControlLog();
  if (c.lastRequest) {
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.back(), *c.lastRequest);  // nothing after the failing request
  } else {
    EXPECT_TRUE(traffic.empty());
  }
  EXPECT_TRUE(ReferenceIsMarked());
  // After the warning the bar returns to 0, while its upper bound stays at the image size.
  EXPECT_EQ(view.ProgressPosition(), 0u);
  EXPECT_EQ(view.ProgressUpper(), 0x1E000u);
  EXPECT_EQ(progressAtWarning, c.progressAtWarning);  // shown before the bar returns to 0
  EXPECT_EQ(Controller().GetCurrentDevice() != nullptr, c.deviceStays);
  // The write button is enabled only while a device remains current.
  EXPECT_EQ(view.IsEnabled(ControlId::kWriteButton), c.deviceStays);
  // A failed write never ends the dialog.
  EXPECT_FALSE(view.IsEnded());
}

INSTANTIATE_TEST_SUITE_P(Cases, PagedWriteFailure, ::testing::ValuesIn(kFailureCases), CaseName());

}  // namespace
}  // namespace vexo::test
