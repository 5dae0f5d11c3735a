#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "device/boot_requests.h"
#include "device/driver_functions.h"
#include "update/procedure_fixture.h"

namespace vexo::test {
namespace {

namespace fn = driver_function;

constexpr const char* kUpdateTo123k4 =
    "Update to 1.2.3(k4) successful.\r\nQuit Firmware Updater now ?";
constexpr const char* kUpdateFailed = "Update failed.\r\nQuit Firmware Updater now ?";
constexpr const char* kUnplugText = "Write successful.\r\nUnplug the device now.";
constexpr std::uint16_t kBlock = 4096;
constexpr std::uint32_t kBlockImageSize = 0x4000;

// Two pairs: an ignored read at the pair's first index, both blocks
// written, both read back.
std::vector<SetupPacket> BlockWriteTraffic() {
  return {ReadAt(8, kBlock),  WriteAt(8, kBlock), WriteAt(9, kBlock),  ReadAt(8, kBlock),
          ReadAt(9, kBlock),  ReadAt(10, kBlock), WriteAt(10, kBlock), WriteAt(11, kBlock),
          ReadAt(10, kBlock), ReadAt(11, kBlock)};
}

// What the device receives after its return: the arrival handling's read
// and version query, then the closing verify of the installed blocks.
std::vector<SetupPacket> ArrivalAndVerifyTraffic() {
  return {ReadAt(8, kBlock), VersionRead(),     ReadAt(2, kBlock),
          ReadAt(3, kBlock), ReadAt(4, kBlock), ReadAt(5, kBlock)};
}

template <class T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BlockWriteTest : public ProcedureTest {
 protected:
  // The block device reporting 1.2.3(k4), with an image of its variant.
  void StartBlock(char imageVariant = '4') {
    blockDevice.SetVersion('4', 1, 2, 3);
    StartWithImage(&blockDevice, imageVariant, kSmallImageFileSize);
  }
  const PromptAppearance& Prompt(std::size_t index) const {
    return *prompts.Appearances().at(index);
  }
  std::size_t Restarts() const { return ControlRequests(blockDevice, kBootRequestRestart).size(); }
};

TEST_F(BlockWriteTest, AcceptedRestartShowsOnlyThePlugPromptThenVerifiesQuietly) {
  StartBlock();
  MarkReference();
  const std::uint64_t start = loop.Now();
  view.ScriptAnswer({MessageAnswer::kNo, 0, [this] {
                       // The write button stays off after the re-plug until asked.
                       EXPECT_FALSE(view.IsEnabled(ControlId::kWriteButton));
                       EXPECT_EQ(view.ProgressPosition(), 2 * kBlockImageSize);
                       EXPECT_EQ(view.WaitCursorDepth(), 1);
                     }});

  Controller().OnWriteFirmware();

  std::vector<SetupPacket> expected = BlockWriteTraffic();
  expected.push_back(RestartRequest());
  expected = Joined(expected, ArrivalAndVerifyTraffic());
  expected.push_back(VersionRead());  // No
  EXPECT_EQ(Traffic(blockDevice), expected);
  EXPECT_EQ(blockDevice.ReadFlash(2, 4), ImageBytes(kBlockImageSize));
  EXPECT_TRUE(ReferenceHoldsImage());

  // The restart removed the device at once: no unplug prompt, no polling.
  ASSERT_EQ(prompts.Appearances().size(), 1u);
  const PromptAppearance& plug = Prompt(0);
  EXPECT_TRUE(plug.modal);
  EXPECT_EQ(plug.parent, PromptParent::kMainWindow);
  EXPECT_EQ(plug.caption, "Write successful");
  EXPECT_EQ(plug.text, "Plug the device now.");
  EXPECT_EQ(plug.shownAt, start + 20 + 1000);  // two pairs, then the pause
  EXPECT_EQ(plug.endedAt, start + 1020);       // the return was already waiting
  EXPECT_TRUE(nodeStatus.Queries().empty());

  EXPECT_EQ(Messages(), std::vector<Shown>{Question(kUpdateTo123k4)});
  EXPECT_EQ(view.Messages()[0].shownAt, start + 1020 + 4 * 20);
  // The removal and the arrival handling each set 0 too.
  std::vector<std::uint32_t> progress{0, 2 * 4096u, 4 * 4096u, kBlockImageSize, 0, 0};
  progress.insert(progress.end(),
                  {0, kBlockImageSize, kBlockImageSize + 4096u, kBlockImageSize + 2 * 4096u,
                   kBlockImageSize + 3 * 4096u, 2 * kBlockImageSize, 2 * kBlockImageSize, 0});
  EXPECT_EQ(view.ProgressHistory(), progress);
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.2.3(k4)");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_EQ(view.WaitCursorDepth(), 0);
  EXPECT_EQ(Controller().GetUnplugPrompt(), nullptr);
  EXPECT_EQ(Controller().GetPlugPrompt(), nullptr);
  EXPECT_FALSE(Controller().IsWriteBusy());
}

// The question and the status line are narrow texts widened one byte to
// one character: a variant byte of 0xE9 is the character U+00E9.
TEST_F(BlockWriteTest, AVariantAbove7FIsShownAsTheCharacterOfItsByte) {
  blockDevice.SetVersion('\xE9', 1, 2, 3);
  StartWithImage(&blockDevice, '\xE9', kSmallImageFileSize);
  view.ScriptAnswer({MessageAnswer::kNo, 0, {}});

  Controller().OnWriteFirmware();

  EXPECT_EQ(Messages(), std::vector<Shown>{Question("Update to 1.2.3(k\xC3\xA9) successful.\r\n"
                                                    "Quit Firmware Updater now ?")});
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.2.3(k\xC3\xA9)");
}

TEST_F(BlockWriteTest, YesToTheSuccessQuestionRestartsTheReturnedDeviceAndEnds) {
  StartBlock();
  view.ScriptAnswer({MessageAnswer::kYes, 0, {}});

  Controller().OnWriteFirmware();

  EXPECT_TRUE(view.IsEnded());
  EXPECT_EQ(Restarts(), 2u);
  EXPECT_EQ(Traffic(blockDevice).back(), RestartRequest());
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

// A refused restart keeps the unplug prompt up until the user unplugs; the
// node still reports its driver for a while, so a modeless copy stays in
// view and the node is polled every 50 ms with only the copy's messages
// dispatched: a message for any other window waits until the plug prompt
// runs, and so does the device's return.
TEST_F(BlockWriteTest, RefusedRestartKeepsTheUnplugPromptThenPollsTheNode) {
  StartBlock();
  blockDevice.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
  bus.SetNodeLingerMs(1200);
  busOnLoop.UnplugAt(2000, blockDevice);
  const WindowTarget otherWindow = loop.NewTarget();
  std::optional<std::uint64_t> otherMessageHandledAt;
  loop.PostMessage(2100, otherWindow, [&] { otherMessageHandledAt = loop.Now(); });
  loop.AtTime(3500, [this] {
    blockDevice.ClearFaults();
    blockDevice.Reboot();  // a power cycle installs what was written
    bus.Plug(blockDevice);
  });

  Controller().OnWriteFirmware();

  ASSERT_EQ(prompts.Appearances().size(), 3u);
  const PromptAppearance& unplug = Prompt(0);
  EXPECT_TRUE(unplug.modal);
  EXPECT_EQ(unplug.parent, PromptParent::kMainWindow);
  EXPECT_EQ(unplug.caption, "Write successful");
  EXPECT_EQ(unplug.text, kUnplugText);
  EXPECT_EQ(unplug.shownAt, 20u);
  EXPECT_EQ(unplug.endedAt, 2000u);  // ended by the removal handling
  EXPECT_EQ(unplug.ticks, (std::vector<std::pair<std::uint64_t, unsigned>>{
                              {520, 123}, {1020, 124}, {1520, 124}}));
  EXPECT_EQ(Restarts(), 2u);  // the wait's, then the prompt's at its first tick

  const PromptAppearance& copy = Prompt(1);
  EXPECT_FALSE(copy.modal);
  EXPECT_EQ(copy.parent, PromptParent::kMainWindow);
  EXPECT_EQ(copy.caption, "Write successful");
  EXPECT_EQ(copy.text, kUnplugText);
  EXPECT_EQ(copy.shownAt, 2000u);
  EXPECT_EQ(copy.ticks,
            (std::vector<std::pair<std::uint64_t, unsigned>>{{2500, 123}, {3000, 124}}));
  EXPECT_EQ(copy.endedAt, 3000u);  // hidden by its own watch: no current device
  EXPECT_EQ(copy.destroyedAt, 3200u);

  std::vector<std::uint64_t> polls;
  for (const NodeStatusLog::Query& query : nodeStatus.Queries()) {
    EXPECT_EQ(query.deviceInstance, deviceInstance);
    polls.push_back(query.time);
  }
  std::vector<std::uint64_t> expectedPolls;
  for (std::uint64_t t = 2000; t <= 3200; t += 50) expectedPolls.push_back(t);
  EXPECT_EQ(polls, expectedPolls);
  EXPECT_FALSE(nodeStatus.Queries().back().answered);

  const PromptAppearance& plug = Prompt(2);
  EXPECT_EQ(plug.text, "Plug the device now.");
  EXPECT_EQ(plug.shownAt, 4200u);  // after the 1000 ms pause
  EXPECT_EQ(plug.endedAt, 4200u);  // the waiting arrival is handled at once
  EXPECT_EQ(otherMessageHandledAt, 4200u);
  EXPECT_EQ(Messages(), std::vector<Shown>{Question(kUpdateTo123k4)});
  EXPECT_EQ(view.WaitCursorDepth(), 0);
}

// A device that takes the prompt's second restart request and comes back
// under the same device node while that node never stops reporting its
// driver (the rule on Windows): the node polling ends as soon as the
// device's interface is listed again, and the write goes on to its end.
TEST_F(BlockWriteTest, NodePollingEndsWhenTheDeviceIsBackUnderTheSameNode) {
  StartBlock();
  blockDevice.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall, std::nullopt, 0, 1));
  bus.SetNodeLingerMs(600000);
  bus.SetReturnDelayMs(300);

  Controller().OnWriteFirmware();

  EXPECT_EQ(Restarts(), 2u);  // refused, then taken at the prompt's first tick (520 ms)
  ASSERT_FALSE(nodeStatus.Queries().empty());
  EXPECT_EQ(nodeStatus.Queries().front().time, 520u);
  EXPECT_EQ(nodeStatus.Queries().back().time, 820u);  // back at 520 + 300 ms
  EXPECT_EQ(Messages(), std::vector<Shown>{Question(kUpdateTo123k4)});
}

// The plug prompt waits up to 40 s for the device (restarted at 20 ms,
// prompt shown at 1020 ms).
struct PlugWaitCase {
  const char* name;
  std::uint64_t returnDelayMs;
  bool back;
  std::uint64_t promptOpenMs;
};

void PrintTo(const PlugWaitCase& c, std::ostream* out) { *out << c.name; }

class BlockPlugWait : public BlockWriteTest, public ::testing::WithParamInterface<PlugWaitCase> {};

const PlugWaitCase kPlugWaitCases[] = {
    {"BackAfterTenSeconds", 10000, true, 9000},
    {"BackJustBeforeTheLimit", 40990, true, 39990},
    {"BackJustAfterTheLimit", 41010, false, 40000},
    {"NeverBack", 600000, false, 40000},
};

TEST_P(BlockPlugWait, EndsWithTheArrivalOrAtTheLimit) {
  const PlugWaitCase& c = GetParam();
  StartBlock();
  bus.SetReturnDelayMs(c.returnDelayMs);

  Controller().OnWriteFirmware();

  ASSERT_EQ(prompts.Appearances().size(), 1u);
  const PromptAppearance& plug = Prompt(0);
  EXPECT_EQ(plug.shownAt, 1020u);
  EXPECT_EQ(plug.endedAt, 1020 + c.promptOpenMs);
  std::vector<SetupPacket> expected = BlockWriteTraffic();
  expected.push_back(RestartRequest());
  if (c.back) expected = Joined(expected, ArrivalAndVerifyTraffic());
  if (c.back) expected.push_back(VersionRead());  // No
  EXPECT_EQ(Traffic(blockDevice), expected);
  EXPECT_EQ(Messages(), std::vector<Shown>{Question(c.back ? kUpdateTo123k4 : kUpdateFailed)});
  EXPECT_EQ(Controller().GetCurrentDevice() != nullptr, c.back);
  EXPECT_EQ(Controller().GetPlugPrompt(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockPlugWait, ::testing::ValuesIn(kPlugWaitCases), CaseName());

// The closing verify after the re-plug fails: its own warning (if any),
// then the update-failed question.
struct ClosingCheckCase {
  const char* name;
  std::optional<FaultRule> fault;  // on the installed blocks (indexes 2 to 5)
  bool holdServiceChord;
  bool removeImageFile;
  std::vector<Shown> shown;
};

void PrintTo(const ClosingCheckCase& c, std::ostream* out) { *out << c.name; }

class BlockClosingCheck : public BlockWriteTest,
                          public ::testing::WithParamInterface<ClosingCheckCase> {};

const ClosingCheckCase kClosingCheckCases[] = {
    {"InstalledBlock2Differs",
     FaultRule(BootRequest::kReadPage, Fault::kCorrupt, 4),
     false,
     false,
     {Warning("Verify failed at address 0x2000."), Question(kUpdateFailed)}},
    {"InstalledBlock1Short",
     FaultRule(BootRequest::kReadPage, Fault::kShort, 3, 100),
     false,
     false,
     {Warning("Verify failed at address 0x1064."), Question(kUpdateFailed)}},
    {"ReadOfBlock3Fails",
     FaultRule(BootRequest::kReadPage, Fault::kStall, 5),
     false,
     false,
     {Warning("Verify failed at address 0x3000."), Question(kUpdateFailed)}},
    {"ServiceChordHeld",
     std::nullopt,
     true,
     false,
     {Information("Download success."), Question(kUpdateFailed)}},
    {"NoImageAfterTheReplug", std::nullopt, false, true, {Question(kUpdateFailed)}},
};

TEST_P(BlockClosingCheck, EndsWithTheUpdateFailedQuestion) {
  const ClosingCheckCase& c = GetParam();
  StartBlock();
  if (c.fault) blockDevice.AddFault(*c.fault);
  if (c.holdServiceChord) {
    for (char key : {'D', 'U', 'M', 'P'}) keys.Press(key);
  }
  if (c.removeImageFile) {
    loop.AtTime(500, [this] { std::filesystem::remove(folder.Path() / "fw.bin"); });
  }
  std::vector<std::uint32_t> progressAtMessages;
  for (std::size_t i = 0; i < c.shown.size(); ++i) {
    view.ScriptAnswer({i + 1 < c.shown.size() ? MessageAnswer::kOk : MessageAnswer::kNo, 0,
                       [&] { progressAtMessages.push_back(view.ProgressPosition()); }});
  }

  Controller().OnWriteFirmware();

  EXPECT_EQ(Messages(), c.shown);
  // A failed comparison shows its box with the bar full, then resets it.
  std::vector<std::uint32_t> expectedProgress(c.shown.size(), 0);
  if (c.fault) expectedProgress.front() = 2 * kBlockImageSize;
  EXPECT_EQ(progressAtMessages, expectedProgress);
  if (c.holdServiceChord) {
    const std::vector<std::uint8_t> backup =
        ReadFileBytes(folder.Path() / "fw_backup_1_2_3-52.bin");
    ASSERT_EQ(backup.size(), 9 + kBlockImageSize);
    EXPECT_EQ(std::string(backup.begin(), backup.begin() + 9), "vexv1.234");
    EXPECT_TRUE(std::equal(backup.begin() + 9, backup.end(), ImageBytes(kBlockImageSize).begin()));
  } else {
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "fw_backup_1_2_3-52.bin"));
  }
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(view.WaitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockClosingCheck, ::testing::ValuesIn(kClosingCheckCases),
                         CaseName());

// Failures while writing the pairs: one warning naming the image's block,
// no restart, no question.
struct BlockFailureCase {
  const char* name;
  std::function<void(VirtualDevice&, VirtualDriver&)> arrange;
  const char* message;
  std::optional<SetupPacket> lastRequest;
  std::uint32_t progressAtWarning;
};

void PrintTo(const BlockFailureCase& c, std::ostream* out) { *out << c.name; }

class BlockWriteFailure : public BlockWriteTest,
                          public ::testing::WithParamInterface<BlockFailureCase> {};

void Fail(VirtualDevice& device, BootRequest request, Fault fault, std::uint16_t index,
          std::uint16_t shortBytes = 0) {
  device.AddFault(FaultRule(request, fault, index, shortBytes));
}

const BlockFailureCase kBlockFailureCases[] = {
    {"FlashAccessRefused",
     [](VirtualDevice&, VirtualDriver& v) { v.FailFunction(fn::kPrepareFlashAccess); },
     "The device is in use and cannot be updated.\r\n"
     "Close all other applications and retry the firmware update.",
     std::nullopt, 0},
    {"WriteOfSecondBlockOfFirstPairFails",
     [](VirtualDevice& d, VirtualDriver&) { Fail(d, BootRequest::kWritePage, Fault::kStall, 9); },
     "Write failed at block 1.", WriteAt(9, kBlock), kBlockImageSize},
    {"WriteOfFirstBlockOfSecondPairFails",
     [](VirtualDevice& d, VirtualDriver&) { Fail(d, BootRequest::kWritePage, Fault::kStall, 10); },
     "Write failed at block 2.", WriteAt(10, kBlock), kBlockImageSize},
    {"ReadBackOfFirstBlockOfSecondPairFails",
     [](VirtualDevice& d, VirtualDriver&) { Fail(d, BootRequest::kReadPage, Fault::kStall, 10); },
     "Read failed block 2", ReadAt(10, kBlock), kBlockImageSize},
    {"ReadBackOfBlock3Short",
     [](VirtualDevice& d, VirtualDriver&) {
       Fail(d, BootRequest::kReadPage, Fault::kShort, 11, 4095);
     },
     "Read failed block 3", ReadAt(11, kBlock), kBlockImageSize},
    {"ReadBackOfBlock0Differs",
     [](VirtualDevice& d, VirtualDriver&) { Fail(d, BootRequest::kReadPage, Fault::kCorrupt, 8); },
     "Verify failed at block 0", ReadAt(8, kBlock), kBlockImageSize},
    {"Block3StoredWrong",
     [](VirtualDevice& d, VirtualDriver&) {
       Fail(d, BootRequest::kWritePage, Fault::kCorrupt, 11);
     },
     "Verify failed at block 3", ReadAt(11, kBlock), kBlockImageSize},
};

TEST_P(BlockWriteFailure, ShowsOneWarningWithoutRestartOrQuestion) {
  const BlockFailureCase& c = GetParam();
  StartBlock();
  c.arrange(blockDevice, driver);
  MarkReference();
  std::optional<std::uint32_t> progressAtWarning;
  std::optional<int> cursorAtWarning;
  view.ScriptAnswer({MessageAnswer::kOk, 0, [&] {
                       progressAtWarning = view.ProgressPosition();
                       cursorAtWarning = view.WaitCursorDepth();
                     }});

  EXPECT_FALSE(Controller().WriteFirmware());

  EXPECT_EQ(Messages(), std::vector<Shown>{Warning(c.message)});
  if (c.lastRequest) {
    ASSERT_FALSE(Traffic(blockDevice).empty());
    EXPECT_EQ(Traffic(blockDevice).back(), *c.lastRequest);
  } else {
    EXPECT_TRUE(Traffic(blockDevice).empty());
  }
  EXPECT_EQ(Restarts(), 0u);
  EXPECT_TRUE(prompts.Appearances().empty());
  EXPECT_TRUE(ReferenceIsMarked());
  EXPECT_EQ(progressAtWarning, c.progressAtWarning);
  EXPECT_EQ(view.ProgressPosition(), 0u);
  EXPECT_EQ(cursorAtWarning, 1);
  EXPECT_EQ(view.WaitCursorDepth(), 0);
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockWriteFailure, ::testing::ValuesIn(kBlockFailureCases),
                         CaseName());

// Refused before anything is sent. The block form wants the same variant
// letter whatever the image's marker.
struct BlockRefusalCase {
  const char* name;
  bool withDevice;
  std::optional<char> imageVariant;
  std::vector<Shown> shown;
};

void PrintTo(const BlockRefusalCase& c, std::ostream* out) { *out << c.name; }

class BlockWriteRefusal : public BlockWriteTest,
                          public ::testing::WithParamInterface<BlockRefusalCase> {};

const BlockRefusalCase kBlockRefusalCases[] = {
    {"NoImageLoaded", true, std::nullopt, {}},
    {"OtherVariant",
     true,
     'A',
     {Warning(
         "This update is not suitable for your device.\r\nPlease contact your manufacturer.")}},
};

TEST_P(BlockWriteRefusal, SendsNothing) {
  const BlockRefusalCase& c = GetParam();
  blockDevice.SetVersion('B', 1, 0, 0);
  if (c.imageVariant) {
    StartWithImage(&blockDevice, *c.imageVariant, kSmallImageFileSize);
  } else {
    StartWithoutImage(&blockDevice);
  }
  MarkReference();

  EXPECT_FALSE(Controller().WriteBlocks());

  EXPECT_EQ(Messages(), c.shown);
  EXPECT_TRUE(Traffic(blockDevice).empty());
  EXPECT_TRUE(driver.Records().empty());
  EXPECT_TRUE(view.ProgressHistory().empty());
  EXPECT_TRUE(ReferenceIsMarked());
  EXPECT_EQ(view.WaitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockWriteRefusal, ::testing::ValuesIn(kBlockRefusalCases),
                         CaseName());

TEST_F(BlockWriteTest, NoDeviceSendsNothingAndShowsNothing) {
  AddImage("fw.bin", "1.23", 'B', kSmallImageFileSize);
  StartWithoutImage(nullptr);
  EXPECT_FALSE(Controller().WriteBlocks());
  EXPECT_TRUE(view.Messages().empty());
  EXPECT_TRUE(driver.Records().empty());
  EXPECT_EQ(view.WaitCursorDepth(), 0);
}

// A write command that arrives while the closing question is open finds the
// first write still running and does nothing.
TEST_F(BlockWriteTest, SecondWriteInsideTheQuestionDoesNotStart) {
  StartBlock();
  view.ScriptAnswer({MessageAnswer::kNo, 0, [this] {
                       const std::size_t before = Traffic(blockDevice).size();
                       Controller().OnWriteFirmware();
                       EXPECT_EQ(Traffic(blockDevice).size(), before);
                       EXPECT_EQ(prompts.Appearances().size(), 1u);
                     }});

  Controller().OnWriteFirmware();

  EXPECT_EQ(view.Messages().size(), 1u);
  EXPECT_EQ(Restarts(), 1u);
}

}  // namespace
}  // namespace vexo::test
