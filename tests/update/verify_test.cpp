/*
 * Tests of the verify procedure on the paged device, whose flash holds the image from page index
 * 16. Each case changes a flash byte or adds a fault. It then clears the control log, so the
 * traffic compared is only the verify's. The tests check the box shown, the page reads sent, the
 * virtual time and the progress history. QuietVerify calls VerifyFirmware(true) directly.
 * NothingToVerify lacks an image or a device. ServiceChord checks the order in which keys are
 * queried, and that holding all four runs the download instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "support/image_files.h"
#include "update/procedure_fixture.h"

namespace vexo::test {
namespace {

// 0x1E000 bytes are 240 pages of 512, which is kPages: indexes 16 to 255.
constexpr std::uint32_t kImageSize = 0x1E000;  // the paged device running variant '4'
constexpr std::uint16_t kPages = 240;

class VerifyTest : public ProcedureTest {
 protected:
  // The paged device running variant '4', its flash holding the image.
  void StartWithImageInFlash(bool fill5A = false) {
    if (fill5A) {
      std::vector<std::uint8_t> file = ImageHeader("vexv1.234");
      // The 9 bytes of the header are followed by kImageSize data bytes, all 0x5A.
      file.resize(9 + kImageSize, 0x5A);
      folder.WriteFile("fw.bin", file);
      StartWithoutImage(&pagedDevice);
    } else {
      StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
    }
    // The flash is filled from the loaded image region, so without an image there is nothing to
    // compare.
    ASSERT_NE(Controller().GetLoadedImage().length, 0u);
    pagedDevice.WriteFlash(16, ImageBytes(kImageSize));
  }
  // The verify reads from index 16, one page after another.
  static std::vector<SetupPacket> ReadsUpTo(std::uint16_t lastIndex) {
    std::vector<SetupPacket> reads;
    // For example, ReadsUpTo(19) gives four reads, at 16, 17, 18 and 19.
    for (std::uint16_t index = 16; index <= lastIndex; ++index) reads.push_back(ReadAt(index, 512));
    return reads;
  }
};

void ChangeByte(VirtualDevice& device, std::uint32_t offset) {
  // Offset 3 * 512 = 1536 maps to index 19 and byte 0 of that page. XOR with 0xFF changes the byte
  // whatever its value.
  const auto index = static_cast<std::uint16_t>(16 + offset / 512);
  std::vector<std::uint8_t> page = device.ReadFlash(index);
  page[offset % 512] ^= 0xFF;
  device.WriteFlash(index, page);
}

// The verify command on a device whose flash may differ from the image.
struct VerifyCase {
  const char* name;
  std::function<void(VirtualDevice&)> arrange;
  bool fill5A;  // an image whose data bytes are all 0x5A
  Shown shown;
  std::uint16_t lastIndex;  // the last page read
};

void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

class VerifyCommand : public VerifyTest, public ::testing::WithParamInterface<VerifyCase> {};

// The shown address keeps only the offset's low four hex digits. 0x12345 shows as 0x2345, and the
// last byte 0x1DFFF as 0xDFFF. A corrupt reply at index 200 starts at (200 - 16) * 512 = 0x17000,
// shown as 0x7000. lastIndex is the page holding the first difference, where reading stops.
const VerifyCase kVerifyCases[] = {
    {"FlashMatches", [](VirtualDevice&) {}, false, Information("Verify success."), 255},
    {"FirstByteOfPage3Differs", [](VirtualDevice& d) { ChangeByte(d, 3 * 512); }, false,
     Warning("Verify failed at address 0x0600."), 19},
    {"ByteAtOffset0x12345Differs", [](VirtualDevice& d) { ChangeByte(d, 0x12345); }, false,
     Warning("Verify failed at address 0x2345."), 16 + 0x12345 / 512},
    {"LastByteDiffers", [](VirtualDevice& d) { ChangeByte(d, kImageSize - 1); }, false,
     Warning("Verify failed at address 0xDFFF."), 255},
    {"ShortReplyAtPage7",
     [](VirtualDevice& d) {
       // Index 23 is page 7. With 100 bytes sent, the first missing byte is at 7 * 512 + 100 =
       // 0xE64.
       d.AddFault(FaultRule(BootRequest::kReadPage, Fault::kShort, 23, 100));
     },
     false, Warning("Verify failed at address 0x0E64."), 23},
    // The bytes the device did not send are not a reading of the flash,
    // even where they happen to look like the image.
    {"ShortReplyWhereTheImageHolds0x5A",
     [](VirtualDevice& d) {
       d.AddFault(FaultRule(BootRequest::kReadPage, Fault::kShort, 23, 100));
     },
     true, Warning("Verify failed at address 0x0E64."), 23},
    {"ReadFailsAtFirstPage",
     [](VirtualDevice& d) { d.AddFault(FaultRule(BootRequest::kReadPage, Fault::kStall, 16)); },
     false, Warning("Verify failed at address 0x0000."), 16},
    {"ReplyDiffersInItsFirstByte",
     [](VirtualDevice& d) { d.AddFault(FaultRule(BootRequest::kReadPage, Fault::kCorrupt, 200)); },
     false, Warning("Verify failed at address 0x7000."), 200},
};

TEST_P(VerifyCommand, ReadsUntilTheFirstDifferenceAndSaysSo) {
  const VerifyCase& c = GetParam();
  StartWithImageInFlash(c.fill5A);
  c.arrange(pagedDevice);
  pagedDevice.ClearControlLog();
  const std::uint64_t start = loop.Now();
  std::optional<int> cursorAtMessage;
  std::optional<std::uint32_t> progressAtMessage;
  view.ScriptAnswer({MessageAnswer::kOk, 0, [&] {
                       // The callback runs while the box is up, so it captures the cursor and the
                       // bar at that moment.
                       cursorAtMessage = view.WaitCursorDepth();
                       progressAtMessage = view.ProgressPosition();
                     }});

  view.PostClick(start, ControlId::kVerifyButton);
  loop.RunFor(0);

  EXPECT_EQ(Messages(), std::vector<Shown>{c.shown});
  EXPECT_EQ(Traffic(pagedDevice), ReadsUpTo(c.lastIndex));
  // Reads start at 16, so lastIndex 19 means 4 pages read.
  const std::uint16_t pagesRead = static_cast<std::uint16_t>(c.lastIndex - 15);
  // For lastIndex 19 the box appears 4 * 20 = 80 ms after the click.
  EXPECT_EQ(view.Messages().at(0).shownAt - start, pagesRead * 20u);  // 20 ms before each read
  // The bar starts at kImageSize and climbs 512 for each matching page: every page read on
  // success, all but the last on failure. It ends at 2 * kImageSize, then 0. Page 3 differing
  // gives kImageSize, +512, +1024, +1536, 2 * kImageSize, 0.
  std::vector<std::uint32_t> progress{kImageSize};
  const bool matched = c.shown.icon == MessageIcon::kInformation;
  const std::uint16_t pagesMatched =
      matched ? pagesRead : static_cast<std::uint16_t>(pagesRead - 1);
  for (std::uint32_t n = 1; n <= pagesMatched; ++n) progress.push_back(kImageSize + n * 512);
  progress.insert(progress.end(), {2 * kImageSize, 0});
  EXPECT_EQ(view.ProgressHistory(), progress);
  EXPECT_EQ(view.ProgressUpper(), 0x100000u);  // the range of the start-up stays
  EXPECT_EQ(progressAtMessage, 2 * kImageSize);
  // The wait cursor is held while the box shows and released afterwards.
  EXPECT_EQ(cursorAtMessage, 1);
  EXPECT_EQ(view.WaitCursorDepth(), 0);
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyCommand, ::testing::ValuesIn(kVerifyCases), CaseName());

// The quiet verify of the block write: a success shows nothing and leaves
// the bar full; a failure shows its box and resets the bar.
struct QuietCase {
  const char* name;
  bool flashMatches;
  std::vector<Shown> shown;
  std::uint32_t progressAfter;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class QuietVerify : public VerifyTest, public ::testing::WithParamInterface<QuietCase> {};

const QuietCase kQuietCases[] = {
    {"Success", true, {}, 2 * kImageSize},
    {"Failure", false, {Warning("Verify failed at address 0x1200.")}, 0},
};

TEST_P(QuietVerify, ShowsOnlyAFailure) {
  const QuietCase& c = GetParam();
  StartWithImageInFlash();
  // 0x1200 is byte 0 of page 9, and is shown as is.
  if (!c.flashMatches) ChangeByte(pagedDevice, 0x1200);
  // The reference region gets the image before the quiet verify, as in the block write it belongs
  // to.
  Controller().GetWorkArea()->CopyImageToReference();

  EXPECT_EQ(Controller().VerifyFirmware(true), c.flashMatches);

  EXPECT_EQ(Messages(), c.shown);
  EXPECT_EQ(view.ProgressPosition(), c.progressAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietVerify, ::testing::ValuesIn(kQuietCases), CaseName());

// Nothing to compare: false, no message, no request.
struct NothingToVerifyCase {
  const char* name;
  bool withDevice;
  bool withImage;
};

void PrintTo(const NothingToVerifyCase& c, std::ostream* out) { *out << c.name; }

class NothingToVerify : public VerifyTest,
                        public ::testing::WithParamInterface<NothingToVerifyCase> {};

const NothingToVerifyCase kNothingToVerifyCases[] = {
    {"NoImageLoaded", true, false},
    {"NoCurrentDevice", false, true},
};

TEST_P(NothingToVerify, ReturnsFalseSilently) {
  const NothingToVerifyCase& c = GetParam();
  VirtualDevice* device = c.withDevice ? &pagedDevice : nullptr;
  if (c.withImage) {
    StartWithImage(device, 'A', kSmallImageFileSize);
  } else {
    StartWithoutImage(device);
  }

  EXPECT_FALSE(Controller().VerifyFirmware(false));

  EXPECT_TRUE(view.Messages().empty());
  // In NoCurrentDevice the paged device was never plugged, so an empty log also shows that no
  // request reached it.
  EXPECT_TRUE(pagedDevice.ControlLog().empty());
  EXPECT_TRUE(view.ProgressHistory().empty());
  EXPECT_EQ(view.WaitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingToVerify, ::testing::ValuesIn(kNothingToVerifyCases),
                         CaseName());

// The service chord: the keys are asked in a fixed order, stopping at the
// first one that is up; all four held run the download instead.
struct ChordCase {
  const char* name;
  std::string held;
  std::vector<char> asked;
  Shown shown;
};

void PrintTo(const ChordCase& c, std::ostream* out) { *out << c.name; }

class ServiceChord : public VerifyTest, public ::testing::WithParamInterface<ChordCase> {};

// The queries stop at the first key that is up. "D" asks D, then U, which is up. "UMP" stops at D.
const ChordCase kChordCases[] = {
    {"NoKeyHeld", "", {'D'}, Information("Verify success.")},
    {"FirstKeyHeld", "D", {'D', 'U'}, Information("Verify success.")},
    {"LastKeyUp", "DUM", {'D', 'U', 'M', 'P'}, Information("Verify success.")},
    {"LaterKeysWithoutTheFirst", "UMP", {'D'}, Information("Verify success.")},
    {"AllFourHeld", "DUMP", {'D', 'U', 'M', 'P'}, Information("Download success.")},
};

TEST_P(ServiceChord, AllFourKeysRunTheDownloadInstead) {
  const ChordCase& c = GetParam();
  StartWithImageInFlash();
  for (char key : c.held) keys.Press(key);
  pagedDevice.ClearControlLog();
  const std::uint64_t start = loop.Now();

  Controller().OnVerifyFirmware();

  EXPECT_EQ(keys.Queries(), c.asked);
  EXPECT_EQ(Messages(), std::vector<Shown>{c.shown});
  const bool download = c.held == "DUMP";
  // The backup file exists only when the download ran.
  EXPECT_EQ(std::filesystem::exists(folder.Path() / "fw_backup_1_0_0-52.bin"), download);
  EXPECT_EQ(Traffic(pagedDevice), ReadsUpTo(255));              // the same pages either way...
  // Both paths read pages 16 to 255. Only the verify waits 20 ms before each read: 240 * 20 = 4800
  // ms.
  EXPECT_EQ(loop.Now() - start, download ? 0u : kPages * 20u);  // ...the download without pause
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceChord, ::testing::ValuesIn(kChordCases), CaseName());

}  // namespace
}  // namespace vexo::test
