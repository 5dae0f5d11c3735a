#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim_options.h"
#include "run_program.h"
#include "sim/demo/demo_image_files.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// Runs devsim with these arguments, collecting its standard output.
RunResult RunDevsim(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VEXO_DEVSIM_PATH);
  return RunProgram(std::move(arguments));
}

struct DeviceCase {
  std::vector<std::string> options;
  const char* expectedLine;
};

TEST(DevsimTest, CommandSeesTheEmulatedDevice) {
  const DeviceCase cases[] = {
      {{}, " 0a4a:6a02 release 0200 firmware 1.0.0 variant 4"},
      {{"--kind", "paged", "--variant", "A", "--version", "1.2.3"},
       " 0a4a:6a02 release 0200 firmware 1.2.3 variant A"},
      {{"--kind", "block", "--variant", "B", "--version", "2.25.5"},
       " 0a4a:6a02 release 0100 firmware 2.25.5 variant B"},
  };
  for (const DeviceCase& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--", VEXO_DEVSIM_PROBE_PATH});
    RunResult run = RunDevsim(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, ContainsRegex(std::string("^/dev/bus/usb/001/[0-9]+") + c.expectedLine));
  }
}

TEST(DevsimTest, RestartedDeviceComesBackAtANewNode) {
  RunResult run = RunDevsim(
      {"--kind", "block", "--return-delay", "50", "--", VEXO_DEVSIM_PROBE_PATH, "--restart"});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ContainsRegex("^/dev/bus/usb/001/002 .*\nrestarted\n/dev/bus/usb/001/003 0a4a:6a02 "));
}

TEST(DevsimTest, CountAttachesThatManyDevices) {
  RunResult run = RunDevsim({"--count", "2", "--", VEXO_DEVSIM_PROBE_PATH});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ContainsRegex("^/dev/bus/usb/001/[0-9]+ 0a4a:6a02 .*\n"
                                        "/dev/bus/usb/001/[0-9]+ 0a4a:6a02 "));
}

TEST(DevsimTest, SignalUnplugsAndReplugsTheDevice) {
  RunResult run = RunDevsim({"--", VEXO_DEVSIM_PROBE_PATH, "--replug"});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("unplugged\n/dev/bus/usb/001/003 0a4a:6a02 "));
}

// Each device of a rack on its own, through the control pipe: the device
// on 1-2 leaves and comes back at a new address, the others stay; a line
// naming no device is passed over. The pipe goes with devsim, and devsim
// takes no path where something is already.
TEST(DevsimTest, ControlPipeUnplugsAndPlugsInTheDeviceOnAPort) {
  TempDir folder;
  const std::string control = (folder.Path() / "rack").string();
  // Each change is waited for by listing until the number of devices shows it.
  const std::string script =
      R"sh(probe=$1; ctl=$2
         listed() { until [ "$("$probe" | wc -l)" -eq "$1" ]; do sleep 0.05; done; "$probe"; }
         echo "unplug 1-7" > "$ctl"; echo "nonsense" > "$ctl"; echo "unplug 1-2" > "$ctl"
         listed 2; echo "--"
         echo "1-2" > "$ctl"
         listed 3)sh";
  RunResult run = RunDevsim({"--count", "3", "--control", control, "--", "sh", "-c", script, "sh",
                             VEXO_DEVSIM_PROBE_PATH, control});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto line = [](const char* address) {
    return std::string("/dev/bus/usb/001/") + address +
           " 0a4a:6a02 release 0200 firmware 1.0.0 variant 4\n";
  };
  EXPECT_EQ(run.output, line("002") + line("004") + "--\n" + line("002") + line("005") + line("004"));
  EXPECT_FALSE(std::filesystem::exists(control));

  const std::string taken = folder.WriteFile("taken", {1}).string();
  EXPECT_EQ(RunDevsim({"--control", taken, "--", "true"}).exitCode, 2);
  EXPECT_TRUE(std::filesystem::exists(taken));
}

// devsim keeps nothing of a device node that has gone and that nobody has
// open any more.
TEST(DevsimTest, DepartedNodesLeaveNoDescriptorsBehind) {
  RunResult run = RunDevsim({"--", VEXO_DEVSIM_PROBE_PATH, "--cycles", "20"});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  long before = -1;
  long after = -1;
  ASSERT_EQ(std::sscanf(run.output.substr(run.output.find("descriptors")).c_str(),
                        "descriptors %ld %ld", &before, &after),
            2)
      << run.output;
  EXPECT_LE(after, before + 2) << run.output;  // a socket of the moment at most, never one per cycle
}

// The device knobs: a device that refuses the restart, one that has stopped
// answering.
TEST(DevsimTest, KnobsShapeTheDevice) {
  RunResult refusing =
      RunDevsim({"--kind", "block", "--restart", "refuse", "--", VEXO_DEVSIM_PROBE_PATH, "--restart"});
  EXPECT_EQ(refusing.exitCode, 2) << refusing.output;  // the restart request failed

  RunResult mute = RunDevsim({"--mute-after", "0", "--", VEXO_DEVSIM_PROBE_PATH});
  EXPECT_EQ(mute.exitCode, 0) << mute.output;
  EXPECT_THAT(mute.output, ContainsRegex("^/dev/bus/usb/001/[0-9]+ unreachable\n"));
}

// The way out for a block device that refuses the restart request: the
// user unplugs it and plugs it in when the tool says so, and once more when
// the tool quits (a refused restart again). The tool's prompts are answered
// with SIGUSR1 to devsim, the shell's parent.
TEST(DevsimTest, DeviceRefusingTheRestartIsUpdatedByUnpluggingAndPluggingItIn) {
  TempDir folder;
  std::string failed;
  ASSERT_TRUE(WriteDemoImages(folder.Path(), failed)) << failed;
  const std::string answerPrompts =
      R"({ "$0" write "$1" 2>&1; echo "tool exit $?"; } | while IFS= read -r line; do
           echo "$line"
           case "$line" in
             Unplug*|Plug*) kill -USR1 $PPID;;
           esac
         done)";
  // The tool's update history in the test's folder, never the user's.
  RunResult run = RunProgram(
      {VEXO_DEVSIM_PATH, "--kind", "block", "--restart", "refuse", "--", "sh", "-c", answerPrompts,
       VEXO_FWTOOL_PATH, (folder.Path() / "vexo-demo-block-1.1.0.bin").string()},
      {"XDG_STATE_HOME=" + (folder.Path() / "state").string()});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Write successful.\nUnplug the device now.\n"
                                    "(waiting at most 40 s)\nPlug the device now.\n"));
  EXPECT_THAT(run.output, HasSubstr("Update to 1.1.0(k4) successful.\n"));
  EXPECT_THAT(run.output, HasSubstr("tool exit 0\n"));
}

// devsim outlives the clients of its notices: tool runs that come and go
// while the device is toggled every 20 ms, and a client that reads none of
// them. Afterwards the device is still seen leaving and returning.
TEST(DevsimTest, SurvivesClientsThatGoAwayOrReadNoNotices) {
  RunResult run = RunDevsim({"--", VEXO_DEVSIM_CHURN_PATH, VEXO_FWTOOL_PATH, "2000", "50"});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ContainsRegex("toggles 2050 runs [1-9][0-9]* tool-crashes 0\n"));
  EXPECT_THAT(run.output, HasSubstr("seen leaving and returning\n"));
  std::printf("%s", run.output.c_str());  // the figures, for the log
}

TEST(DevsimTest, ExitStatusIsTheCommands) {
  EXPECT_EQ(RunDevsim({"--", "sh", "-c", "exit 7"}).exitCode, 7);
  EXPECT_EQ(RunDevsim({"--", "/nonexistent/program"}).exitCode, 127);
  EXPECT_EQ(RunDevsim({"--kind", "round", "--", "true"}).exitCode, 2);
}

TEST(DevsimOptionsTest, ReadsTheDeviceAndTheCommand) {
  std::string error;
  auto options = devsim::ParseDevsimOptions(
      {"--kind", "block", "--variant", "C", "--version", "3.4.5", "--return-delay", "900",
       "--restart", "refuse", "--mute-after", "12", "--count", "16", "--serial", "VX0",
       "--control", "rack", "--", "prog", "--kind", "x"},
      error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->refuseRestart);
  EXPECT_EQ(options->muteAfter, 12u);
  EXPECT_EQ(options->kind, DeviceKind::kBlock);
  EXPECT_EQ(options->variant, 'C');
  EXPECT_EQ(std::tie(options->major, options->minor, options->patch), std::make_tuple(3, 4, 5));
  EXPECT_EQ(options->returnDelay.count(), 900);
  EXPECT_EQ(options->count, 16u);
  EXPECT_EQ(options->control, "rack");
  EXPECT_EQ(options->serial, "VX0");
  EXPECT_EQ(options->command, (std::vector<std::string>{"prog", "--kind", "x"}));
}

TEST(DevsimOptionsTest, RefusesWhatTheDeviceCannotBe) {
  const std::vector<std::vector<std::string>> cases = {
      {"--", },
      {"prog"},
      {"--kind", "round", "--", "prog"},
      {"--variant", "AB", "--", "prog"},
      {"--version", "1.26.0", "--", "prog"},
      {"--version", "1.25.6", "--", "prog"},
      {"--version", "1.2.10", "--", "prog"},
      {"--version", "256.0.0", "--", "prog"},
      {"--version", "1.2", "--", "prog"},
      {"--return-delay", "-5", "--", "prog"},
      {"--count", "0", "--", "prog"},
      {"--count", "17", "--", "prog"},
      {"--kind", "--", "prog"},
      {"--colour", "red", "--", "prog"},
      {"--restart", "maybe", "--", "prog"},
      {"--mute-after", "-1", "--", "prog"},
      {"--serial", "a b", "--", "prog"},
      {"--serial", "x/y", "--", "prog"},
  };
  for (const auto& arguments : cases) {
    std::string error;
    EXPECT_FALSE(devsim::ParseDevsimOptions(arguments, error)) << arguments.front();
    EXPECT_FALSE(error.empty());
  }
}

// devsim --help is a request for the usage; a missing command is told as
// such, whether or not a -- was given.
TEST(DevsimOptionsTest, HelpAndAMissingCommand) {
  std::string error;
  for (const char* help : {"--help", "-h"}) {
    const auto options = devsim::ParseDevsimOptions({help}, error);
    ASSERT_TRUE(options) << help;
    EXPECT_TRUE(options->help);
    EXPECT_TRUE(options->command.empty());
  }
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } missing[] = {
      {{}, "no command given: the command to run follows --"},
      {{"--kind", "block"}, "no command given: the command to run follows --"},
      {{"--kind", "block", "--"}, "no command given after --"},
  };
  for (const auto& c : missing) {
    error.clear();
    EXPECT_FALSE(devsim::ParseDevsimOptions(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vexo::test
