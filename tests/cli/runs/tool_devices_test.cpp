// How the tool meets its devices: the claim other updaters hold, devices
// that do not answer or leave early, bounded waits, the device's return
// after a restart, the choice of a device and the version guard.
#include <gmock/gmock.h>

#include <algorithm>
#include <tuple>

#include "cli/runs/claiming_driver.h"
#include "device/driver_functions.h"
#include "support/image_files.h"
#include "support/text_patterns.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::size_t Restarts(const VirtualDevice& device) {
  const auto& log = device.ControlLog();
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [](const SetupPacket& p) { return !p.IsIn() && p.request == 0x52; }));
}

// Every command that sends the device a request, as arguments.
std::vector<std::string> CommandOn(ToolTest& t, const std::string& command, bool block) {
  const std::string image = (block ? t.BlockImage() : t.PagedImage()).string();
  if (command == "write" || command == "verify") return {command, image};
  if (command == "backup") return {command, (t.folder.Path() / "b.bin").string()};
  if (command == "images") return {command, t.folder.Path().string()};
  return {command};
}

const char* const kDeviceCommands[] = {"list", "images", "write", "verify", "backup", "restart"};

// The claim: another updater's write holds it for its whole run.
class ToolClaimTest : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolClaimTest, ClaimedDeviceIsSentNothing) {
  VirtualDevice& device = PlugPaged();
  driver.FailFunction(driver_function::kPrepareFlashAccess);
  const std::string command = GetParam();

  const int status = Run(CommandOn(*this, command, false));

  EXPECT_TRUE(device.ControlLog().empty());
  if (command == "list") {
    EXPECT_EQ(status, 0);
    EXPECT_THAT(Lines(out.str()),
                ElementsAre("001:001  busy: another updater holds it, or audio plays through it"));
  } else {
    EXPECT_EQ(status, 4);
    EXPECT_THAT(err.str(), HasSubstr("the device at 001:001 is busy: another updater holds it"));
  }
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolClaimTest, ::testing::ValuesIn(kDeviceCommands));

// Another run's looks at the device (`list`, `wait`) share its claim and
// never make a procedure fail, however long they hold it: the procedure waits
// for them. Another procedure that holds it, or takes it meanwhile, makes the
// run busy at once.
struct LookCase {
  const char* name;
  FlashHolder after;  // who holds the device once the looks have ended
  bool busy;
};

class ToolLookTest : public ToolTest,
                     public ::testing::WithParamInterface<std::tuple<const char*, LookCase>> {};

TEST_P(ToolLookTest, AProcedureWaitsForLooksAndNotForAnotherProcedure) {
  const std::string command = std::get<0>(GetParam());
  const LookCase& look = std::get<1>(GetParam());
  VirtualDevice& device = PlugPaged();
  constexpr std::uint64_t kLooksEnd = 60000;  // longer than any of the tool's patience
  driver.HoldFlashAccess(FlashHolder::kLooks);
  time.At(kLooksEnd, [this, &look] { driver.HoldFlashAccess(look.after); });

  const int status = Run(CommandOn(*this, command, false));

  EXPECT_GE(time.NowMs(), kLooksEnd);
  if (look.busy) {
    EXPECT_EQ(status, 4);
    EXPECT_LT(time.NowMs(), kLooksEnd + 2 * cli::kClaimRetryMs);
    EXPECT_TRUE(device.ControlLog().empty());
    EXPECT_THAT(err.str(), HasSubstr("the device at 001:001 is busy: another updater holds it"));
  } else {
    // Its own outcome (a verify of another image fails), never busy.
    EXPECT_NE(status, 4) << err.str();
    EXPECT_FALSE(device.ControlLog().empty());
  }
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolLookTest,
    ::testing::Combine(::testing::Values("images", "write", "verify", "backup", "restart"),
                       ::testing::Values(LookCase{"Ended", FlashHolder::kNobody, false},
                                         LookCase{"ThenAProcedure", FlashHolder::kProcedure, true})),
    [](const auto& param) {
      return std::string(std::get<0>(param.param)) + std::get<1>(param.param).name;
    });

TEST_F(ToolTest, AProcedureHeldDeviceIsBusyAtOnceAndLooksShareOne) {
  PlugPaged();
  driver.HoldFlashAccess(FlashHolder::kProcedure);
  EXPECT_EQ(Run({"write", PagedImage().string()}), 4);
  EXPECT_LT(time.NowMs(), cli::kClaimRetryMs);

  driver.HoldFlashAccess(FlashHolder::kLooks);
  const std::uint64_t before = time.NowMs();
  EXPECT_EQ(Run({"list", "--json"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("\"identified\":true"));
  EXPECT_LT(time.NowMs() - before, cli::kClaimRetryMs);
}

TEST_F(ToolTest, ListShowsTheClaimedDeviceAsBusyAndTheOthersAsThemselves) {
  PlugPaged();
  PlugPaged();
  driver.FailFunction(driver_function::kPrepareFlashAccess, 1);

  EXPECT_EQ(Run({"list", "--json"}), 0);

  EXPECT_THAT(out.str(), HasSubstr("{\"location\":\"001:001\",\"identified\":false,"
                                   "\"state\":\"busy\",\"mayOpen\":true},"
                                   "{\"location\":\"001:002\",\"identified\":true,"));
}

// A device that has stopped answering: one request's time limit ends its
// identification, whatever the command.
struct SilentCase {
  const char* command;
  bool block;
};

class ToolSilentDeviceTest : public ToolTest, public ::testing::WithParamInterface<SilentCase> {};

// list alone succeeds: it lists the device, and its state says the rest.
TEST_P(ToolSilentDeviceTest, IsNotIdentifiedAndEndsTheCommandWithStatus3) {
  VirtualDevice& device = GetParam().block ? PlugBlock() : PlugPaged();
  device.StopAnsweringAfter(0);
  const bool list = std::string(GetParam().command) == "list";

  EXPECT_EQ(Run(CommandOn(*this, GetParam().command, GetParam().block)), list ? 0 : 3);

  EXPECT_THAT(err.str(), HasSubstr("the device does not answer: a request to the device at 001:001 "
                                   "ran out of time."));
  EXPECT_EQ(device.ControlLog().size(), 1u);
  EXPECT_EQ(PageWrites(device), 0u);
  if (std::string(GetParam().command) == "list") {
    EXPECT_THAT(Lines(out.str()), ElementsAre("001:001  not answering"));
  }
}

const SilentCase kSilentCases[] = {
    {"list", false},   {"list", true},   {"write", false},   {"write", true},
    {"verify", false}, {"backup", true}, {"restart", false}, {"images", false},
};

INSTANTIATE_TEST_SUITE_P(Commands, ToolSilentDeviceTest, ::testing::ValuesIn(kSilentCases),
                         [](const auto& param) {
                           return std::string(param.param.command) +
                                  (param.param.block ? "Block" : "Paged");
                         });

// One rule for list: a device's state never makes it fail (a silent one,
// a busy one, one the user may not open); only no device at all, or not
// the one asked for, does.
TEST_F(ToolTest, ListShowsASilentDeviceAsNotAnswering) {
  PlugPaged();
  PlugBlock().StopAnsweringAfter(0);

  EXPECT_EQ(Run({"list", "--json"}), 0);

  EXPECT_THAT(out.str(), HasSubstr("{\"location\":\"001:002\",\"identified\":false,"
                                   "\"state\":\"not answering\",\"mayOpen\":true}"));
}

// A device that leaves while it is being identified is gone (3), not an
// image that does not fit or is not suitable (2).
struct EarlyLeaveCase {
  const char* name;
  bool block;
  FaultRule leave;
};

class ToolEarlyLeaveTest : public ToolTest, public ::testing::WithParamInterface<EarlyLeaveCase> {};

TEST_P(ToolEarlyLeaveTest, GivesStatus3) {
  VirtualDevice& device = GetParam().block ? PlugBlock() : PlugPaged();
  device.AddFault(GetParam().leave);

  EXPECT_EQ(Run(CommandOn(*this, "write", GetParam().block)), 3);

  EXPECT_THAT(err.str(), HasSubstr("the device at 001:001 has gone"));
  EXPECT_EQ(PageWrites(device), 0u);
}

const EarlyLeaveCase kEarlyLeaveCases[] = {
    {"PagedAtItsVersion", false, FaultRule(BootRequest::kReadVersion, Fault::kVanish)},
    {"BlockAtItsFirstRead", true, FaultRule(BootRequest::kReadPage, Fault::kVanish)},
    {"BlockAtItsVersion", true, FaultRule(BootRequest::kReadVersion, Fault::kVanish)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolEarlyLeaveTest, ::testing::ValuesIn(kEarlyLeaveCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Every wait is bounded: a device that refuses its restart and is never
// unplugged ends the command with status 7, after the limit it was told.
struct WaitCase {
  const char* name;
  bool block;
  const char* command;
  const char* says;
  bool written;
};

class ToolBoundedWaitTest : public ToolTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ToolBoundedWaitTest, RefusedRestartEndsWithStatus7) {
  VirtualDevice& device = GetParam().block ? PlugBlock() : PlugPaged();
  device.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));

  EXPECT_EQ(Run(CommandOn(*this, GetParam().command, GetParam().block)), 7);

  EXPECT_THAT(err.str(), HasSubstr("(waiting at most 40 s)"));
  EXPECT_THAT(err.str(), HasSubstr(GetParam().says));
  EXPECT_LT(time.NowMs(), 60000u);
  EXPECT_EQ(PageWrites(device) > 0, GetParam().written);
}

const WaitCase kWaitCases[] = {
    {"Restart", false, "restart",
     "the device at 001:001 did not restart within 40 s: it refused the restart request and was "
     "not unplugged, so it runs as before.",
     false},
    {"PagedWrite", false, "write",
     "the firmware was written and read back, but the device at 001:001 did not restart within "
     "40 s",
     true},
    {"BlockWrite", true, "write",
     "every block of the image was written and read back, but the device at 001:001 did not "
     "restart within 40 s: it refused the restart request and was not unplugged, so it has not "
     "installed the new firmware and the firmware was not checked.",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolBoundedWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ToolTest, WriteTellsWhatItWroteBeforeItWaitsForTheRestart) {
  PlugPaged().AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));

  EXPECT_EQ(Run({"write", PagedImage().string(), "--json"}), 7);

  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0],
              MatchesPattern("\\{\"event\":\"written\",\"device\":\\{\"location\":\"001:"
                           "001\",.*\\},\"image\":\\{\"file\":\".*paged.bin\",\"sha256\":"
                           "\"[0-9a-f]{64}\",\"version\":"
                           "\"1.2.0\\(k4\\)\",\"versionNumbers\":\\{.*\\}\\},"
                           "\"written\":122880,\"readBack\":122880\\}"));
  EXPECT_THAT(lines[1], HasSubstr("\"status\":7,\"ok\":false,"));
}

TEST_F(ToolTest, ConfirmedBlockUpdateTellsTheNewFirmwareAndWhereTheDeviceIsBack) {
  PlugBlock();
  // Emulated firmware that names its version: 1.1.0, variant 4.
  std::vector<std::uint8_t> bytes = ImageFile(9 + 0x4000, 0, "vexv1.104");
  const std::uint8_t named[] = {'V', 'X', 'F', 'W', '4', 1, 10};
  std::copy(std::begin(named), std::end(named), bytes.begin() + 9);
  const auto image = folder.WriteFile("named.bin", bytes);

  EXPECT_EQ(Run({"write", image.string(), "--json"}), 0) << out.str();

  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("{\"event\":\"written\","));
  EXPECT_THAT(lines[1], HasSubstr("\"newFirmware\":\"1.1.0(k4)\",\"newFirmwareNumbers\":{\"major\":1,"
                                  "\"minor\":1,\"patch\":0,\"variant\":\"4\"},"
                                  "\"newLocation\":\"001:001\",\"status\":0"));
}

TEST_F(ToolTest, RestartWaitsForTheDeviceAndSaysWhereItIsBack) {
  PlugPaged();

  EXPECT_EQ(Run({"restart"}), 0) << err.str();

  EXPECT_THAT(err.str(), HasSubstr("Waiting at most 10 s for the device to come back.\n"));
  EXPECT_THAT(out.str(), HasSubstr("The device is back at 001:001.\n"));
}

TEST_F(ToolTest, DeviceThatIsNotBackInTimeEndsTheWriteWithStatus7) {
  VirtualDevice& device = PlugPaged();
  bus.SetReturnDelayMs(30000);
  const auto image = PagedImage();

  EXPECT_EQ(Run({"write", image.string()}), 7);

  EXPECT_EQ(PageWrites(device), 240u);
  EXPECT_THAT(err.str(), HasSubstr("the firmware was written and read back and the device "
                                   "restarted, but the device is not back after 10 s."));
  EXPECT_LT(time.NowMs(), 30000u);
}

// --no-restart: the closing restart is left out; a block device still
// restarts once within the write, which checks what it installed.
class ToolNoRestartTest : public ToolTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolNoRestartTest, LeavesTheDeviceAsTheWriteLeftIt) {
  const bool block = GetParam();
  VirtualDevice& device = block ? PlugBlock() : PlugPaged();

  EXPECT_EQ(Run({"write", (block ? BlockImage() : PagedImage()).string(), "--no-restart"}), 0)
      << err.str();

  EXPECT_EQ(PageWrites(device), block ? 4u : 240u);
  EXPECT_EQ(Restarts(device), block ? 1u : 0u);
  EXPECT_THAT(err.str(), HasSubstr("Quit Firmware Updater now ? No\n"));
  EXPECT_THAT(err.str(), Not(HasSubstr("for the device to come back")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToolNoRestartTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Block" : "Paged"; });

TEST_F(ToolTest, ListOfOneDevice) {
  PlugPaged();
  PlugBlock();

  EXPECT_EQ(Run({"list", "--device", "001:002"}), 0);
  EXPECT_THAT(Lines(out.str()),
              ElementsAre("001:002  block, 4096-byte blocks, 0x4000 bytes  firmware 1.0.0(k4)"));

  out.str("");
  EXPECT_EQ(Run({"list", "-d", "1:7"}), 3);
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(err.str(), HasSubstr("no VEXO device at 001:007; attached:\n  001:001\n  001:002"));
}

// The guard: the device runs 1.2.0 (variant 4 unless told otherwise).
struct GuardCase {
  const char* name;
  char deviceVariant;
  const char* header;  // of the image
  std::vector<std::string> options;
  int status;
  const char* saysOnError;
};

class ToolVersionGuardTest : public ToolTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ToolVersionGuardTest, WritesOnlyWhatIsAllowed) {
  VirtualDevice& device = PlugPaged(GetParam().deviceVariant);
  device.SetVersion(GetParam().deviceVariant, 1, 2, 0);
  // A device of another variant than 4 takes small images of any variant.
  const std::uint32_t size = GetParam().deviceVariant == '4' ? 0x1E000 : 0x3800;
  const auto image = folder.WriteFile("i.bin", ImageFile(9 + size, 0, GetParam().header));
  std::vector<std::string> arguments = {"write", image.string()};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());

  EXPECT_EQ(Run(arguments), GetParam().status) << err.str();

  EXPECT_THAT(err.str(), HasSubstr(GetParam().saysOnError));
  EXPECT_EQ(PageWrites(device) > 0, GetParam().status == 0);
}

const GuardCase kGuardCases[] = {
    {"Older",
     '4',
     "vexv1.104",
     {},
     2,
     "not written to the device at 001:001: the image holds firmware 1.1.0(k4), older than the "
     "device's 1.2.0(k4); give --allow-older to write it all the same"},
    {"OlderAllowed", '4', "vexv1.104", {"--allow-older"}, 0, ""},
    {"OlderByPatchReinstallAllowed",
     '4',
     "vexv1.194",
     {"--allow-reinstall"},
     2,
     "the image holds firmware 1.1.9(k4), older than the device's 1.2.0(k4)"},
    {"Same",
     '4',
     "vexv1.204",
     {"--allow-older"},
     2,
     "the device runs firmware 1.2.0(k4) already, the image's version; give --allow-reinstall"},
    {"SameAllowed", '4', "vexv1.204", {"--allow-reinstall"}, 0, ""},
    {"Newer", '4', "vexv1.214", {}, 0, ""},
    {"NewerMajor", '4', "vexv2.004", {}, 0, ""},
    {"SameNumbersOtherVariant", 'A', "vexv1.20B", {}, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolVersionGuardTest, ::testing::ValuesIn(kGuardCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vexo::test
