// The tool's commands doing their work on emulated devices.
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "app/fw_updater_dlg.h"
#include "sim/demo/demo_image_files.h"
#include "support/image_files.h"
#include "support/text_patterns.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty vector, because
// the two stream iterators then meet at once.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Drops the first 9 bytes of an image, the version header that the backup test puts in front of
// the flash, such as "vexv1.234". What remains is exactly what the device's flash should hold
// after a write. The image must be at least 9 bytes long for begin() + 9 to stay inside it.
std::vector<std::uint8_t> DataOf(const std::filesystem::path& image) {
  std::vector<std::uint8_t> bytes = FileBytes(image);
  return {bytes.begin() + 9, bytes.end()};
}

// Splits on '\n' with getline. A final newline adds no empty line, and a last line without one is
// still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Scans the whole control log, so one packet with request 0x52 anywhere in it counts, whatever
// came before or after.
bool Restarted(const VirtualDevice& device) {
  const auto& log = device.ControlLog();
  return std::any_of(log.begin(), log.end(), [](const SetupPacket& p) { return p.request == 0x52; });
}

TEST_F(ToolTest, PagedWriteFillsTheFlashAndRestartsTheDevice) {
  VirtualDevice& device = PlugPaged();
  const auto image = PagedImage();

  EXPECT_EQ(Run({"write", image.string()}), 0) << err.str();

  // The paged image fills 240 pages from page index 16. At 512 bytes a page that is 240 × 512 =
  // 122880 = 0x1E000 bytes, the size list reports for a paged device.
  EXPECT_EQ(device.ReadFlash(16, 240), DataOf(image));
  EXPECT_TRUE(Restarted(device));
  // The first device plugged on the virtual bus sits at 001:001. The tool names that location when
  // it says the device restarts.
  EXPECT_THAT(err.str(), HasSubstr("Update successful.\nQuit Firmware Updater now ? Yes\n"
                                   "The device at 001:001 restarts to run the new firmware.\n"));
}

TEST_F(ToolTest, BlockWriteWaitsForTheDeviceAndVerifiesWhatItRunsAfterwards) {
  VirtualDevice& device = PlugBlock();
  const auto image = BlockImage();

  EXPECT_EQ(Run({"write", image.string()}), 0) << err.str();

  // A block device holds 4 blocks of 4096 bytes, 0x4000 as list reports it, read here from index
  // 2.
  EXPECT_EQ(device.ReadFlash(2, 4), DataOf(image));
  // It restarts by itself: nobody is asked to plug it in.
  EXPECT_THAT(err.str(), Not(HasSubstr("Plug the device now.")));
  // The block device returns after its restart by itself, so the tool waits for it instead of
  // prompting.
  EXPECT_THAT(err.str(),
              HasSubstr("The device restarts by itself; waiting for it to come back.\n"));
  EXPECT_THAT(err.str(), HasSubstr("Update to 1.0.0(k4) successful.\nQuit Firmware Updater now ? Yes"));
}

TEST_F(ToolTest, ChosenDeviceIsTheOnlyOneWritten) {
  VirtualDevice& first = PlugPaged();
  VirtualDevice& second = PlugPaged();

  // The second device plugged takes address 002, so --device 001:002 chooses it.
  EXPECT_EQ(Run({"write", PagedImage().string(), "--device", "001:002"}), 0) << err.str();

  // All 240 pages went to the chosen device and none to the other.
  EXPECT_EQ(PageWrites(first), 0u);
  EXPECT_EQ(PageWrites(second), 240u);
}

TEST_F(ToolTest, InterruptedWriteStopsLikeAnUnplugAndSaysHowToRecover) {
  VirtualDevice& device = PlugPaged();
  // The interrupt flag is raised at virtual 300 ms, part-way through the write. Status 6 is the
  // tool's answer to an interruption, apart from the 1 of a failed request.
  time.At(300, [this] { interrupted = true; });

  EXPECT_EQ(Run({"write", PagedImage().string()}), 6);

  // Some pages but not all were written, and no restart was asked. The device keeps its
  // half-written flash, which the message tells the user to write again.
  EXPECT_GT(PageWrites(device), 0u);
  EXPECT_LT(PageWrites(device), 240u);
  EXPECT_FALSE(Restarted(device));
  // The stop is reported as the interruption it was, not as a device failure at some address.
  EXPECT_THAT(err.str(), Not(HasSubstr("Write failed at address 0x")));
  EXPECT_THAT(err.str(), HasSubstr("interrupted: the write stopped part-way, at offset 0x"));
  EXPECT_THAT(err.str(), HasSubstr("Write the image again (vexo-fwtool write IMAGE)"));
}

TEST_F(ToolTest, InterruptedWhileWaitingForTheBlockDeviceEndsTheWait) {
  PlugBlock();
  // With a 60 s return delay, the block device cannot come back before the interruption at 3000
  // ms.
  bus.SetReturnDelayMs(60000);
  time.At(3000, [this] { interrupted = true; });

  EXPECT_EQ(Run({"write", BlockImage().string()}), 6);

  // Ending below 40000 ms shows that the interruption, not the 40 s limit the plug prompt states,
  // ended the wait.
  EXPECT_LT(time.NowMs(), 40000u);  // not the plug prompt's own limit
  EXPECT_THAT(err.str(), Not(HasSubstr("Update failed.")));
  EXPECT_THAT(err.str(), HasSubstr("every block of the image was written and read back, and the "
                                   "device accepted its restart"));
}

TEST_F(ToolTest, VerifyComparesTheFlashWithTheImage) {
  VirtualDevice& device = PlugPaged();
  const auto image = PagedImage();
  // Preloads the flash with the image's data so verify finds a match. No page write afterwards
  // shows that verify only reads.
  device.WriteFlash(16, DataOf(image));

  EXPECT_EQ(Run({"verify", image.string()}), 0) << err.str();

  EXPECT_THAT(err.str(), HasSubstr("Verify success.\n"));
  EXPECT_EQ(PageWrites(device), 0u);
}

TEST_F(ToolTest, BackupHoldsTheFlashBehindTheImageHeaderAndLeavesNothingElse) {
  VirtualDevice& device = PlugPaged();
  // Version '4', 1, 2, 3 is what both the header "vexv1.234" and the listing's "1.2.3(k4)" show.
  device.SetVersion('4', 1, 2, 3);
  const auto backup = folder.Path() / "backup.bin";

  EXPECT_EQ(Run({"backup", backup.string()}), 0) << err.str();

  std::vector<std::uint8_t> expected = ImageHeader("vexv1.234");
  const std::vector<std::uint8_t> flash = device.ReadFlash(16, 240);
  expected.insert(expected.end(), flash.begin(), flash.end());
  EXPECT_EQ(FileBytes(backup), expected);
  EXPECT_THAT(out.str(), HasSubstr("Backup saved to " + backup.string()));
  // The folder has one entry, the backup itself, so nothing the tool used while writing it
  // remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_F(ToolTest, FailedBackupKeepsAnEarlierFile) {
  // Page reads stall at the fault, so the backup fails with status 1 even though --force would
  // allow replacing the file.
  PlugPaged().AddFault(FaultRule(BootRequest::kReadPage, Fault::kStall, 40));
  const auto backup = folder.WriteFile("backup.bin", {1, 2, 3});

  EXPECT_EQ(Run({"backup", backup.string(), "--force"}), 1);

  // The earlier file keeps its three bytes: a failed backup leaves what it was told to overwrite
  // as it was.
  EXPECT_EQ(FileBytes(backup), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_F(ToolTest, RestartRefusedKeepsThePromptUntilTheDeviceIsUnplugged) {
  VirtualDevice& device = PlugPaged();
  // The restart request stalls. The run then waits until the unplug at virtual 5000 ms and ends
  // with status 0, since an unplug is how the user is told to restart the device.
  device.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
  time.At(5000, [this, &device] { bus.Unplug(device); });

  EXPECT_EQ(Run({"restart"}), 0) << err.str();

  // Nothing was updated.
  EXPECT_THAT(err.str(), HasSubstr("The device at 001:001 refused the restart request: unplug it "
                                   "now to restart it.\n"));
  // A plain restart updates nothing, so nothing may claim that it did.
  EXPECT_THAT(err.str(), Not(HasSubstr("updated")));
  EXPECT_GE(time.NowMs(), 5000u);
}

// A device that refuses the restart after a write is unplugged by its user
// and runs the new firmware once plugged in again: the write ends then, or
// at the limit of that wait. A block device asks to be plugged in only then.
TEST_F(ToolTest, WriteToADeviceThatRefusesItsRestartEndsWhenItIsPluggedInAgain) {
  struct Case {
    const char* name;
    bool block;
    bool pluggedInAgain;
    int status;
    const char* says;
  };
  // A block device is unplugged and plugged in twice: to install its blocks,
  // and to run them after their check.
  const Case cases[] = {
      {"PagedBack", false, true, 0, "Plug the device in again now. (waiting at most 40 s)\n"},
      {"PagedNotBack", false, false, 7,
       "vexo-fwtool: the firmware was written and read back and the device was unplugged, but it "
       "was not plugged in again within 40 s. Plug it in: it then runs the new firmware.\n"},
      {"BlockBack", true, true, 0,
       "Plug the device now.\n(waiting at most 40 s)\nVerifying: 25%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture so bus, clock, streams and devices start empty. TestBody must
    // be overridden to make the gtest base concrete, and it is never run.
    struct Fresh final : ToolTest {
      void TestBody() override {}
    } t;
    VirtualDevice& device = c.block ? t.PlugBlock() : t.PlugPaged();
    device.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
    const auto image = c.block ? t.BlockImage() : t.PagedImage();
    // Unplugged once the write asks for it, plugged in again 5 s later.
    t.time.At(30000, [&t, &device] { t.bus.Unplug(device); });
    // A paged case that is never plugged back ends with status 7 when the 40 s wait after the
    // unplug runs out.
    if (c.pluggedInAgain) t.time.At(35000, [&t, &device] { t.bus.Plug(device); });
    // A block device needs a second unplug and plug, at 45 s and 50 s, to run its blocks after
    // their check.
    if (c.block) {
      t.time.At(45000, [&t, &device] { t.bus.Unplug(device); });
      t.time.At(50000, [&t, &device] { t.bus.Plug(device); });
    }

    EXPECT_EQ(t.Run({"write", image.string()}), c.status) << t.err.str();

    EXPECT_THAT(t.err.str(), HasSubstr(c.says));
    if (c.status == 0) {
      EXPECT_GE(t.time.NowMs(), 35000u);
      // Only the prefix is matched, so the device may come back at any address from 001:001 to
      // 001:009.
      EXPECT_THAT(t.out.str(), HasSubstr("The device is back at 001:00"));
    }
  }
}

TEST_F(ToolTest, RunsLeaveTheMarkerAtZero) {
  markers.CreateKey(kServiceKeyPath);
  PlugPaged();

  EXPECT_EQ(Run({"list"}), 0);

  // The marker is written as 1 first and 0 last, so a run that ends normally leaves it at zero.
  ASSERT_FALSE(markers.Writes().empty());
  EXPECT_EQ(markers.Writes().front().value, 1u);
  EXPECT_EQ(markers.Writes().back().value, 0u);
}

TEST_F(ToolTest, ListSaysWhatEachDeviceIsAndWhichMayNotBeOpened) {
  PlugPaged().SetVersion('4', 1, 2, 3);
  PlugBlock('B');
  PlugPaged();
  // site.denied takes a device's address. The third device plugged, 001:003, is listed as not
  // openable, with no size or firmware.
  site.denied.insert(3);

  EXPECT_EQ(Run({"list"}), 0) << err.str();

  // The sizes follow from the layouts: 0x1E000 = 240 pages × 512, and 0x4000 = 4 blocks × 4096.
  // 'B' as the block device's variant shows as (kB).
  EXPECT_THAT(Lines(out.str()),
              ElementsAre("001:001  paged, 512-byte pages, 0x1E000 bytes  firmware 1.2.3(k4)",
                          "001:002  block, 4096-byte blocks, 0x4000 bytes  firmware 1.0.0(kB)",
                          "001:003  no permission to open it. Grant access."));
}

TEST_F(ToolTest, ListAsJson) {
  PlugPaged();
  PlugPaged();
  site.denied.insert(2);

  EXPECT_EQ(Run({"list", "--json"}), 0);

  // The denied device carries only its location, mayOpen false and a fix. imageSize 122880 is the
  // 0x1E000 that list prints as text.
  EXPECT_EQ(out.str(),
            "{\"command\":\"list\",\"devices\":["
            "{\"location\":\"001:001\",\"identified\":true,\"kind\":\"paged\",\"pageSize\":512,"
            "\"imageSize\":122880,\"writeIndex\":16,\"verifyIndex\":16,\"readIndex\":16,"
            "\"firmware\":\"1.0.0(k4)\",\"firmwareNumbers\":{\"major\":1,\"minor\":0,\"patch\":0,"
            "\"variant\":\"4\"},\"mayOpen\":true},"
            "{\"location\":\"001:002\",\"mayOpen\":false,\"fix\":\"Grant access.\"}],"
            "\"status\":0,\"ok\":true,\"messages\":[],\"errors\":[]}\n");
}

TEST_F(ToolTest, WriteResultAsJsonCarriesTheMessagesAndTheAnswers) {
  // The fault hits page index 17, one past the write's first index 16. The write therefore fails 1
  // × 512 bytes in: address 0x0200 in the message, offset 512 in the JSON, and 0x200 of 0x1E000 in
  // the error.
  PlugPaged().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 17));

  EXPECT_EQ(Run({"write", PagedImage().string(), "--json"}), 1);

  EXPECT_THAT(out.str(), MatchesPattern("\\{\"command\":\"write\",\"device\":\\{\"location\":"
                                      "\"001:001\",.*\\},\"image\":\\{\"file\":\".*paged.bin\","
                                      "\"sha256\":\"[0-9a-f]{64}\",\"version\":\"1.2.0\\(k4\\)\",\"versionNumbers\":\\{\"major\":1,"
                                      "\"minor\":2,\"patch\":0,\"variant\":\"4\"\\}\\},"
                                      "\"status\":1,\"ok\":false,"
                                      "\"messages\":\\[\\{\"text\":\"Write failed at address "
                                      "0x0200.\",\"failure\":true,\"offset\":512\\}\\],"
                                      "\"errors\":\\[\"the device at 001:001 stopped answering, "
                                      "or refused the write: the write stopped part-way, at "
                                      "offset 0x200 of 0x1E000\\. [^\"]*\"\\]\\}\n"));
}

TEST_F(ToolTest, ImagesListsTheFolderAsTheWindowDoesForTheDevice) {
  PlugPaged();
  // The images are made out of name order. The listing shows them sorted, a-older before b-newer,
  // and leaves out block.bin, which does not fit the paged device.
  PagedImage("b-newer.bin", "vexv1.304");
  PagedImage("a-older.bin", "vexv1.204");
  BlockImage("block.bin");

  EXPECT_EQ(Run({"images", folder.Path().string()}), 0) << err.str();

  EXPECT_THAT(Lines(out.str()),
              ElementsAre("Images in " + folder.Path().string() +
                              " that fit the device at 001:001 (paged, 512-byte pages, 0x1E000 "
                              "bytes):",
                          "  a-older (version 1.2.0(k4))  " + (folder.Path() / "a-older.bin").string(),
                          "  b-newer (version 1.3.0(k4))  " + (folder.Path() / "b-newer.bin").string()));
}

// The demo's images lie beside a real one: only the demo (every device
// emulated) lists and writes them; elsewhere they are not offered, and a
// write of one names why and sends the device nothing.
TEST_F(ToolTest, DemoImagesOnlyWhereTheyAreAccepted) {
  PlugPaged();
  PagedImage("fw-1.2.0.bin", "vexv1.204");
  std::string failed;
  ASSERT_TRUE(WriteDemoImages(folder.Path(), failed));
  const std::string demo = (folder.Path() / "vexo-demo-1.2.0.bin").string();
  const VirtualDevice& device = devices.front();

  EXPECT_EQ(Run({"images", folder.Path().string()}), 0) << err.str();
  // With demo images not accepted, only the header and the real image are listed.
  EXPECT_THAT(Lines(out.str()), ElementsAre(HasSubstr("Images in"), HasSubstr("fw-1.2.0.bin")));
  // Clears the captured standard output so each later check sees only its own run.
  out.str("");
  EXPECT_EQ(Run({"write", demo}), 2);
  EXPECT_THAT(err.str(), HasSubstr("vexo-demo-1.2.0.bin is one of the demo's images"));
  // The refused demo write sent not one page to the device.
  EXPECT_EQ(PageWrites(device), 0u);

  // Once demo images are accepted, the same image is both listed and written.
  demoImages = DemoImages::kAccepted;
  out.str("");
  err.str("");
  EXPECT_EQ(Run({"images", folder.Path().string()}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("vexo-demo-1.2.0.bin"));
  EXPECT_EQ(Run({"write", demo}), 0) << err.str();
  EXPECT_GT(PageWrites(device), 0u);
}

// Beside a window (which holds the instance counter): commands that touch
// no device run, the device is not asked; a device command is refused in
// the tool's own words.
TEST_F(ToolTest, BesideAWindowImagesRunsAndDeviceCommandsSayWhy) {
  VirtualDevice& device = PlugPaged();
  // An image of 0x3800 data bytes behind its 9-byte header. With no device asked, images compares
  // it with the default layout.
  folder.WriteFile("small.bin", ImageFile(9 + 0x3800, 0, "vexv1.234"));
  // Instance number 2 stands for a window already running beside the tool.
  instanceNumber = 2;

  EXPECT_EQ(Run({"images", folder.Path().string()}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("that fit the default layout"));
  EXPECT_THAT(out.str(), HasSubstr("  small (version 1.2.3(k4))"));
  EXPECT_TRUE(device.ControlLog().empty());
  EXPECT_THAT(err.str(), Not(HasSubstr("Firmware Updater will exit now")));

  EXPECT_EQ(Run({"help"}), 0) << err.str();

  // The refusal is said once, in the tool's words; the window's sentence
  // ("... will exit now.") is neither printed nor among the JSON's messages.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"restart"},
        std::vector<std::string>{"restart", "--json"}}) {
    SCOPED_TRACE(command.back());
    out.str("");
    err.str("");
    EXPECT_EQ(Run(command), 4);
    // With --json the refusal is inside the JSON object on standard output; otherwise it goes to
    // standard error.
    const std::string said = command.back() == "--json" ? out.str() : err.str();
    EXPECT_THAT(said, HasSubstr("another updater window or application is running and "
                                "holds the devices"));
    EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("will exit now")));
  }
  // Not one control request reached the device through all of these commands.
  EXPECT_TRUE(device.ControlLog().empty());
}

TEST_F(ToolTest, ProgressLinesOneForEachTenthWhenNotOnATerminal) {
  PlugPaged();

  EXPECT_EQ(Run({"write", PagedImage().string()}), 0);

  std::vector<std::string> progress;
  for (const std::string& line : Lines(err.str())) {
    if (line.starts_with("Writing")) progress.push_back(line);
  }
  // One line per tenth: 122880 / 10 = 12288 bytes at 10%, then ten lines up to 100%.
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(progress.front(), "Writing: 10% (12288 of 122880 bytes)");
  EXPECT_EQ(progress.back(), "Writing: 100% (122880 of 122880 bytes)");
}

TEST_F(ToolTest, QuietSaysOnlyWhatFailed) {
  PlugPaged();

  EXPECT_EQ(Run({"write", PagedImage().string(), "--quiet"}), 0);

  // With --quiet, a successful write prints nothing on either stream.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vexo::test
