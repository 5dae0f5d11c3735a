// vexo-fwtool as its users run it: the real program on emulated devices
// through devsim (libusb and libudev under umockdev), in real time. Nothing
// here asserts how long anything takes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tool_process.h"


namespace vexo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FwtoolEndToEndTest : public ::testing::Test {
 protected:
  FwtoolEndToEndTest() {
    const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
    // EXPECT_EQ rather than ASSERT_EQ, so if the demo-image script fails the test is marked failed
    // but still runs. Later lookups through Image then name files that are not there. std::system
    // returns 0 only when the shell ran and exited with status 0.
    EXPECT_EQ(std::system(make.c_str()), 0);
  }

  // devsim with `devsimOptions`, running the tool with `arguments`.
  RunResult Run(std::vector<std::string> devsimOptions, const std::vector<std::string>& arguments,
                const std::function<void(const std::string&, pid_t)>& onErrLine = {}) {
    // Builds the argument list as devsim, its options, "--", the tool, then the tool's arguments.
    // For example, Run({"--count","2"}, {"write","x.bin"}) becomes [devsim, --count, 2, --,
    // fwtool, write, x.bin]. devsimOptions is taken by value, so the caller's vector stays as it
    // was.
    devsimOptions.insert(devsimOptions.begin(), VEXO_DEVSIM_PATH);
    devsimOptions.push_back("--");
    devsimOptions.push_back(VEXO_FWTOOL_PATH);
    devsimOptions.insert(devsimOptions.end(), arguments.begin(), arguments.end());
    // The tool's runtime folder is this fixture's own temporary folder. onErrLine is passed
    // through unchanged; its default is an empty std::function.
    return RunProgram(devsimOptions, runtime.Path(), onErrLine);
  }
  // devsim running a shell command, with $FWTOOL and $IMAGES set.
  RunResult RunShell(const std::vector<std::string>& devsimOptions, const std::string& script) {
    std::vector<std::string> arguments = devsimOptions;
    arguments.insert(arguments.begin(), VEXO_DEVSIM_PATH);
    // The prelude and the script travel together as the single argument after sh -c. The variables
    // are set in the same shell that runs the script, so each later $FWTOOL and $IMAGES expands to
    // the tool path and the images folder.
    const std::string prelude = std::string("FWTOOL=") + VEXO_FWTOOL_PATH +
                                " IMAGES=" + images.Path().string() + "; ";
    arguments.insert(arguments.end(), {"--", "sh", "-c", prelude + script});
    return RunProgram(arguments, runtime.Path());
  }
  std::string Image(const char* name) const { return (images.Path() / name).string(); }

  TempDir images;
  TempDir runtime;
};

// One row of the parameterised status test. name becomes the test's suffix. arguments[1], when
// present, is an image file name that the test turns into a full path. status is the expected exit
// code, and says is a substring expected on standard error.
struct StatusCase {
  const char* name;
  bool underDevsim;  // false: no emulated device
  std::vector<std::string> devsim;
  std::vector<std::string> arguments;
  int status;
  const char* says;
};

class FwtoolStatusEndToEndTest : public FwtoolEndToEndTest,
                                 public ::testing::WithParamInterface<StatusCase> {};

// Exit codes covered here are 3 for no device, 2 for no device chosen and for an image that does
// not fit, and 1 for a block device that does not come back. That last case uses a return delay of
// 600000, against 300 in the block tests that succeed.
const StatusCase kStatusCases[] = {
    {"NoDevice", false, {}, {"write", "vexo-demo-1.2.0.bin"}, 3, "no VEXO device is attached"},
    {"TwoDevicesNoneChosen",
     true,
     {"--count", "2"},
     {"write", "vexo-demo-1.2.0.bin"},
     2,
     "several VEXO devices are attached; choose one with --device BUS:ADDR:"},
    {"ImageDoesNotFit",
     true,
     {},
     {"write", "vexo-demo-block-1.1.0.bin"},
     2,
     "does not fit the device at 001:"},
    {"BlockDeviceDoesNotComeBack",
     true,
     {"--kind", "block", "--return-delay", "600000"},
     {"write", "vexo-demo-block-1.1.0.bin"},
     1,
     "Update failed.\nQuit Firmware Updater now ? No"},
};

TEST_P(FwtoolStatusEndToEndTest, ExitStatusAndMessage) {
  const StatusCase& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  // Every case puts an image name at index 1. The size guard keeps a case without one from
  // indexing past the end.
  if (arguments.size() > 1) arguments[1] = Image(arguments[1].c_str());
  RunResult run;
  // NoDevice runs the tool directly, without devsim, so no emulated bus exists at all.
  if (!c.underDevsim) {
    arguments.insert(arguments.begin(), VEXO_FWTOOL_PATH);
    run = RunProgram(arguments, runtime.Path());
  } else {
    run = Run(c.devsim, arguments);
  }
  EXPECT_EQ(run.exitCode, c.status) << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.says));
}

// The name generator gives test names such as
// Cases/FwtoolStatusEndToEndTest.ExitStatusAndMessage/NoDevice.
INSTANTIATE_TEST_SUITE_P(Cases, FwtoolStatusEndToEndTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The script takes the first field of the first list line, a location such as 001:005. ${loc%:*}
// gives the bus 001 and ${loc#*:} gives the address 005. flock -n then holds a lock on
// /dev/bus/usb/001/005 while exec runs the tool, which must report the device busy with status 4.
TEST_F(FwtoolEndToEndTest, BusyWhileAnotherUpdaterClaimsTheDevice) {
  // flock(1) holds the claim on the device's node as another updater would.
  const RunResult run = RunShell(
      {}, "loc=$($FWTOOL list | cut -d' ' -f1); "
          "exec flock -n \"/dev/bus/usb/${loc%:*}/${loc#*:}\" "
          "$FWTOOL write $IMAGES/vexo-demo-1.2.0.bin");
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_THAT(run.err, HasSubstr("The device is in use and cannot be updated."));
}

TEST_F(FwtoolEndToEndTest, UnpluggedInTheMiddleOfAWrite) {
  bool unplugged = false;
  const RunResult run =
      Run({}, {"write", Image("vexo-demo-1.2.0.bin")}, [&](const std::string& line, pid_t devsim) {
        // The callback sees each standard error line as it arrives. The flag makes sure SIGUSR1
        // reaches devsim only once, at the first 30% progress line, even though more lines follow.
        if (!unplugged && line.starts_with("Writing: 30%")) {
          unplugged = true;
          kill(devsim, SIGUSR1);
        }
      });
  // This proves the unplug actually happened. Without it, a write that never printed 30% would be
  // judged on a run with no unplug.
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, ContainsRegex("(Write|Read) failed at address 0x[0-9A-F]{4}\\."));
}

TEST_F(FwtoolEndToEndTest, NoPermissionForAnotherUser) {
  // The emulated bus is opened for reading by everyone; the device node stays
  // root's, as without the udev rule.
  const RunResult run = RunShell(
      {}, "chmod -R a+rX \"$UMOCKDEV_DIR\" && exec setpriv --reuid=nobody --regid=nogroup "
          "--clear-groups env -u XDG_RUNTIME_DIR $FWTOOL restart");
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_THAT(run.err, HasSubstr("no permission to open the device at 001:"));
  EXPECT_THAT(run.err, HasSubstr("70-vexo-updater.rules"));
}

// A sandbox without netlink: libusb cannot start its own watch of the
// devices (here the testbed's uevent socket, which an unprivileged user may
// not make in its folder), yet the device the tool found through udev is
// opened and identified. Its node and ioctl socket are this user's.
TEST_F(FwtoolEndToEndTest, WithoutNetlinkTheDeviceIsStillOpened) {
  // Unlike the previous test, the device nodes and their ioctl sockets are made writable for
  // everyone, so opening the device succeeds. LIBUSB_DEBUG=2 makes libusb print its warnings,
  // which is where the hotplug monitor message checked below comes from.
  const RunResult run = RunShell(
      {}, "chmod -R a+rX \"$UMOCKDEV_DIR\" && chmod a+rw \"$UMOCKDEV_DIR\"/dev/bus/usb/*/* "
          "\"$UMOCKDEV_DIR\"/ioctl/dev/bus/usb/*/* && exec setpriv --reuid=nobody "
          "--regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR LIBUSB_DEBUG=2 $FWTOOL list");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("firmware 1.0.0(k4)")) << run.err;
  // that is, libusb's watch did fail to start
  EXPECT_THAT(run.err, HasSubstr("hotplug event monitor"));
}

// -v names the device node libusb opens, without the maker's driver's
// namespace suffix.
TEST_F(FwtoolEndToEndTest, VerboseNamesTheDeviceNodeOpened) {
  const RunResult run = Run({}, {"list", "-v"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The node path has a three-digit address and ends in ": ok" with a newline. No FW_UPDATE text
  // may appear anywhere on standard error.
  EXPECT_THAT(run.err, ContainsRegex("open /dev/bus/usb/001/[0-9]{3}: ok\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("FW_UPDATE")));
}

// Without XDG_RUNTIME_DIR and without a home, a user's updaters are counted
// in /tmp/vexo-<uid>. One that another user made first, or one open to other
// users, is refused: every device says which folder and why, not that
// another application runs, and nothing is made in the folder.
TEST_F(FwtoolEndToEndTest, ARefusedCounterFolderIsNamedWithWhy) {
  struct Case {
    const char* made;  // how /tmp/vexo-61730 is made beforehand
    const char* why;
  };
  // There are two ways the folder can be refused. In the first it is made by the test shell's own
  // user, reported as uid 0, with mode 700. In the second it belongs to uid 61730 but has mode
  // 777.
  const Case cases[] = {
      {"mkdir -m 700 /tmp/vexo-61730", "belongs to another user (uid 0)"},
      {"mkdir -m 777 /tmp/vexo-61730 && chown 61730:61730 /tmp/vexo-61730",
       "is open to other users (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    // The script recreates the folder for the case, runs restart --all as uid 61730, and saves the
    // status in s. It then prints the folder's contents between brackets, removes the folder, and
    // exits with s so that exitCode is the tool's status.
    const RunResult run = RunShell(
        {"--count", "2"},
        std::string("chmod -R a+rX \"$UMOCKDEV_DIR\"; rm -rf /tmp/vexo-61730; ") + c.made +
            "; setpriv --reuid=61730 --regid=61730 --clear-groups env -u XDG_RUNTIME_DIR "
            "$FWTOOL restart --all; s=$?; "
            "echo \"left in the folder: [$(ls -A /tmp/vexo-61730)]\"; rm -rf /tmp/vexo-61730; "
            "exit $s");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    const std::string why =
        std::string(
            ": vexo-fwtool: cannot tell whether another updater runs: no private folder "
            "for the count of running updaters (/tmp/vexo-61730 ") +
        c.why + ")";
    std::size_t devices = 0;
    // Counts non-overlapping occurrences by searching again from one past each hit. devsim runs
    // two devices here, so the expected count of 2 is one message per device.
    for (std::size_t at = run.err.find(why); at != std::string::npos;
         at = run.err.find(why, at + 1)) {
      ++devices;
    }
    EXPECT_EQ(devices, 2u) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("Device exclusive access")));
    // Empty brackets mean ls -A printed nothing, so the refused folder gained no entries.
    EXPECT_THAT(run.out, HasSubstr("left in the folder: []\n"));
  }
}

TEST_F(FwtoolEndToEndTest, PagedWriteShowsProgressLinesAndEndsWithTheRestart) {
  const RunResult run = Run({}, {"write", Image("vexo-demo-1.2.0.bin")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Progress comes in 10% steps of the 122880-byte image. For example, 10% is 12288 bytes and 20%
  // is 24576 bytes.
  EXPECT_THAT(run.err, HasSubstr("Writing: 10% (12288 of 122880 bytes)\n"
                                 "Writing: 20% (24576 of 122880 bytes)\n"));
  EXPECT_THAT(run.err, HasSubstr("Writing: 100% (122880 of 122880 bytes)\n"));
  EXPECT_THAT(run.err, HasSubstr("Update successful.\nQuit Firmware Updater now ? Yes\n"));
}

TEST_F(FwtoolEndToEndTest, BlockWriteWaitsForTheDeviceItsRestartAndVerifies) {
  const RunResult run =
      Run({"--kind", "block", "--return-delay", "300"}, {"write", Image("vexo-demo-block-1.1.0.bin")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // It restarts by itself: nobody is asked to plug it in.
  EXPECT_THAT(run.err, Not(HasSubstr("Plug the device now.")));
  EXPECT_THAT(run.err, HasSubstr("The device restarts by itself; waiting for it to come back.\n"));
  EXPECT_THAT(run.err, HasSubstr("Verifying: 100% (16384 of 16384 bytes)\n"));
  EXPECT_THAT(run.err, HasSubstr("Update to 1.1.0(k4) successful."));
}

TEST_F(FwtoolEndToEndTest, ChosenBlockDeviceIsFollowedToItsNewAddress) {
  // tail -n 1 picks the last device listed. That location is chosen before the write. After the
  // block device restarts it is expected at a different address, and the write must still succeed.
  const RunResult run = RunShell(
      {"--kind", "block", "--count", "2", "--return-delay", "300"},
      "loc=$($FWTOOL list | tail -n 1 | cut -d' ' -f1); "
      "exec $FWTOOL write $IMAGES/vexo-demo-block-1.1.0.bin --device $loc");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Update to 1.1.0(k4) successful."));
}

TEST_F(FwtoolEndToEndTest, JsonShapes) {
  // The --version option given to devsim appears as firmware 1.2.3(k4). MatchesRegex must match
  // the whole output, so field order, every value, and the trailing newline are all checked.
  const RunResult list = Run({"--version", "1.2.3"}, {"list", "--json"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out,
              MatchesRegex("\\{\"command\":\"list\",\"devices\":\\[\\{\"location\":\"001:[0-9]{3}\","
                           "\"identified\":true,\"kind\":\"paged\",\"pageSize\":512,"
                           "\"imageSize\":122880,\"writeIndex\":16,\"verifyIndex\":16,"
                           "\"readIndex\":16,\"firmware\":\"1.2.3\\(k4\\)\","
                           "\"firmwareNumbers\":\\{\"major\":1,\"minor\":2,\"patch\":3,\"variant\":\"4\"\\},"
                           "\"port\":\"1-1\",\"mayOpen\":true\\}\\],"
                           "\"status\":0,\"ok\":true,\"messages\":\\[\\],\"errors\":\\[\\]\\}\n"));

  const RunResult listed = Run({}, {"images", images.Path().string(), "--json"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // ContainsRegex requires the 1.1.0 entry to come directly before the 1.2.0 entry in the images
  // array.
  EXPECT_THAT(listed.out, ContainsRegex("\"images\":\\[\\{\"entry\":\"vexo-demo-1.1.0 \\(version "
                                        "1.1.0\\(k4\\)\\)\",\"file\":\"[^\"]+/vexo-demo-1.1.0.bin\""
                                        "\\},\\{\"entry\":\"vexo-demo-1.2.0 "));

  // With no devsim there is no device, and the JSON output is exactly the status-3 error object.
  const RunResult none = RunProgram({VEXO_FWTOOL_PATH, "verify", Image("vexo-demo-1.2.0.bin"),
                                     "--json"},
                                    runtime.Path());
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.out, "{\"command\":\"verify\",\"status\":3,\"ok\":false,\"messages\":[],"
                      "\"errors\":[\"no VEXO device is attached\"]}\n");
}

TEST_F(FwtoolEndToEndTest, BackupMatchesTheFlash) {
  const TempDir backups;
  const std::string file = (backups.Path() / "flash.bin").string();
  // With &&, verify runs only when the backup succeeded. exec makes verify's status the shell's
  // own status.
  const RunResult run = RunShell({"--version", "1.2.3"}, "$FWTOOL backup " + file +
                                                             " && exec $FWTOOL verify " + file);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Backup saved to " + file + "\n"));
  EXPECT_THAT(run.err, HasSubstr("Verify success.\n"));
  const std::vector<std::uint8_t> bytes = FileBytes(file);
  // The backup is a 9-byte header followed by 0x1E000 = 122880 bytes, the same size that list
  // reports as imageSize for a paged device.
  ASSERT_EQ(bytes.size(), 9u + 0x1E000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "vexv1.234");
}

}  // namespace
}  // namespace vexo::test
