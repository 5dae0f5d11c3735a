// vexo-fwtool and its devices as only the real program meets them: the
// claim between two processes, early unplugs, a device that refuses its
// restart or falls mute, the device's return after a write. Each case is a
// shell script run under devsim; it writes what it learns to standard
// output. Nothing here asserts how long anything takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace vexo::test {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

class FwtoolDevicesEndToEndTest : public ::testing::Test {
 protected:
  FwtoolDevicesEndToEndTest() {
    const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
    EXPECT_EQ(std::system(make.c_str()), 0);
  }

  // devsim with `devsimOptions` running `script` in sh, with $FWTOOL, $IMAGES
  // and a scratch folder $T; answers what the script printed.
  std::string Script(const std::string& devsimOptions, const std::string& script) {
    const std::string prelude = std::string("FWTOOL=") + VEXO_FWTOOL_PATH +
                                " IMAGES=" + images.Path().string() +
                                " T=" + scratch.Path().string() + "; ";
    const std::string command = "XDG_RUNTIME_DIR=" + runtime.Path().string() +
                                " XDG_STATE_HOME=" + (runtime.Path() / "state").string() + " " +
                                VEXO_DEVSIM_PATH + " " + devsimOptions + " -- sh -c '" + prelude +
                                script + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[4096];
      for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
      pclose(pipe);
    }
    return output;
  }

  TempDir images;
  TempDir runtime;
  TempDir scratch;
};

// Waits (a bounded number of looks) until file $1 holds text $2.
constexpr const char* kAwait =
    "await() { n=0; while ! grep -q \"$2\" \"$1\" 2>/dev/null && [ $n -lt 600 ]; do "
    "sleep 0.05; n=$((n+1)); done; }; ";

// The others run as other users (the instance counter is each user's own),
// one each, whom the device's node lets open it.
TEST_F(FwtoolDevicesEndToEndTest, EveryCommandRespectsTheClaimOfAWriteInAnotherProcess) {
  const std::string out = Script(
      "",
      std::string(kAwait) +
          "chmod -R a+rwX \"$UMOCKDEV_DIR\"; chmod a+rx $IMAGES $T; chmod a+r $IMAGES/*; "
          "mkdir -m 777 $T/other; "
          "other() { u=$1; shift; setpriv --reuid=$u --regid=$u --clear-groups "
          "env -u XDG_RUNTIME_DIR \"$@\"; }; "
          "$FWTOOL write $IMAGES/vexo-demo-1.2.0.bin >$T/write.out 2>$T/write.err & w=$!; "
          "await $T/write.err \"Writing: 10%\"; "
          "(other 61001 $FWTOOL restart 2>$T/restart.err; echo restart=$? >$T/restart.status) & "
          "(other 61002 $FWTOOL verify $IMAGES/vexo-demo-1.2.0.bin 2>/dev/null; "
          "echo verify=$? >$T/verify.status) & "
          "(other 61003 $FWTOOL backup $T/other/b.bin 2>/dev/null; echo backup=$? "
          ">$T/backup.status) & "
          "(other 61004 $FWTOOL list >$T/list.out; echo list=$? >$T/list.status) & "
          "wait $w; echo write=$?; wait; cat $T/*.status $T/restart.err $T/list.out; "
          "tail -n 3 $T/write.out");

  EXPECT_THAT(out, HasSubstr("write=0"));
  EXPECT_THAT(out, HasSubstr("restart=4"));
  EXPECT_THAT(out, HasSubstr("verify=4"));
  EXPECT_THAT(out, HasSubstr("backup=4"));
  EXPECT_THAT(out, HasSubstr("list=0"));
  EXPECT_THAT(out, testing::ContainsRegex("the device at 001:[0-9]{3} is busy: another updater "
                                          "holds it"));
  // The list never fails; it shows the device as busy when it looks while
  // the write holds it (a slow start may look only once the write is done).
  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-1  "));
  EXPECT_THAT(out, HasSubstr("The device is back at 001:"));
}

// Tools keep apart per device only: a write on each of two devices at once,
// and a third run on a device that is being written, which is told it is busy.
TEST_F(FwtoolDevicesEndToEndTest, TwoRunsOnTwoDevicesAtOnceBothWork) {
  const std::string out = Script(
      "--count 2",
      std::string(kAwait) +
          "$FWTOOL write --device 1-1 $IMAGES/vexo-demo-1.2.0.bin >$T/a.out 2>$T/a.err & a=$!; "
          "await $T/a.err \"Writing: 10%\"; "
          "$FWTOOL write --device 1-2 $IMAGES/vexo-demo-1.2.0.bin >$T/b.out 2>$T/b.err & b=$!; "
          "$FWTOOL restart --device 1-1 2>$T/c.err; echo third=$?; "
          "wait $a; echo first=$?; wait $b; echo second=$?; cat $T/c.err; $FWTOOL list");

  EXPECT_THAT(out, HasSubstr("first=0"));
  EXPECT_THAT(out, HasSubstr("second=0"));
  EXPECT_THAT(out, HasSubstr("third=4"));
  EXPECT_THAT(out, testing::ContainsRegex("the device at 001:[0-9]{3} is busy: another updater "
                                          "holds it"));
  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-1  paged.*firmware 1.2.0\\(k4\\)"));
  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-2  paged.*firmware 1.2.0\\(k4\\)"));
}

// A monitoring list every second while a write runs: it shows the device
// being written as busy and never fails.
TEST_F(FwtoolDevicesEndToEndTest, AMonitoringListDuringAWriteNeverFails) {
  const std::string out = Script(
      "--count 2",
      "$FWTOOL write --device 1-1 $IMAGES/vexo-demo-1.2.0.bin >/dev/null 2>&1 & w=$!; "
      "while kill -0 $w 2>/dev/null; do $FWTOOL list >>$T/list.out 2>&1; echo list=$?; "
      "sleep 1; done; wait $w; echo write=$?; $FWTOOL list; echo list=$?; cat $T/list.out");

  EXPECT_THAT(out, HasSubstr("write=0"));
  EXPECT_THAT(out, HasSubstr("list=0"));
  EXPECT_THAT(out, Not(testing::ContainsRegex("list=[1-9]")));
}

// A `list --json` of the device, over and over in another process, while
// writes run on it one after the other: a look shares the device with other
// looks only, and a write waits for it however long it lasts, so no write
// fails as busy and no list fails.
TEST_F(FwtoolDevicesEndToEndTest, ALookLoopBesideWritesNeverMakesOneBusy) {
  const std::string out = Script(
      "--count 2",
      "(while [ ! -e $T/stop ]; do $FWTOOL list --json -d 1-1 >/dev/null 2>&1; "
      "echo list=$? >>$T/lists; done) & l=$!; "
      "for i in 1 2 3 4 5 6; do $FWTOOL write -d 1-1 --no-restart --allow-reinstall "
      "$IMAGES/vexo-demo-1.2.0.bin >$T/w$i.out 2>&1; echo write=$?; done; "
      "touch $T/stop; wait $l; sort -u $T/lists; cat $T/w*.out");

  EXPECT_THAT(out, HasSubstr("write=0"));
  EXPECT_THAT(out, Not(testing::ContainsRegex("write=[1-9]")));
  EXPECT_THAT(out, HasSubstr("list=0"));
  EXPECT_THAT(out, Not(testing::ContainsRegex("list=[1-9]")));
}

// The port path and the serial number name the same device before and
// after it restarts at a new address.
TEST_F(FwtoolDevicesEndToEndTest, AStableSelectorFindsTheDeviceAgainAfterARestart) {
  const std::string out = Script(
      "--count 2 --serial VX",
      "$FWTOOL list --device 1-2; $FWTOOL restart --device VX2; echo restart=$?; "
      "$FWTOOL list --device 1-2 --json; $FWTOOL list --device VX2; echo list=$?");

  EXPECT_THAT(out, HasSubstr("restart=0"));
  EXPECT_THAT(out, HasSubstr("list=0"));
  EXPECT_THAT(out, testing::ContainsRegex(
                       "(001:[0-9]{3})  port 1-2  serial VX2  paged[^\n]*\n(.|\n)*"
                       "The device is back at (001:[0-9]{3})"));
  EXPECT_THAT(out, HasSubstr("\"port\":\"1-2\",\"serial\":\"VX2\""));
  // Two lines of the device, at two addresses.
  const std::size_t first = out.find("  port 1-2  serial VX2  paged");
  const std::size_t last = out.rfind("  port 1-2  serial VX2  paged");
  ASSERT_NE(first, last);
  EXPECT_NE(out.substr(first - 7, 7), out.substr(last - 7, 7));
}

// wait, with the second device plugged in once the tool waits.
TEST_F(FwtoolDevicesEndToEndTest, WaitReturnsWhenTheDevicesArePluggedIn) {
  const std::string out = Script(
      "--count 2",
      std::string(kAwait) +
          "kill -USR1 $PPID; $FWTOOL wait --count 2 --timeout 60 >$T/wait.out 2>&1 & w=$!; "
          "await $T/wait.out \"port 1-2\"; kill -USR1 $PPID; wait $w; echo wait=$?; "
          "cat $T/wait.out; $FWTOOL wait --count 3 --timeout 1 --json; echo short=$?");

  EXPECT_THAT(out, HasSubstr("wait=0"));
  EXPECT_THAT(out, testing::ContainsRegex("Waiting for 2 VEXO devices \\(at most 60 s\\)\n"
                                          "001:[0-9]{3}  port 1-2  paged[^\n]*\n"
                                          "001:[0-9]{3}  port 1-1  paged"));
  EXPECT_THAT(out, HasSubstr("short=3"));
  EXPECT_THAT(out, testing::ContainsRegex("\"status\":3,\"ok\":false,.*waited 1 s: 2 of 3 VEXO "
                                          "devices attached and identified"));
}

// An unplug in the first moments of a write is a device that is not there
// (3), or, once writing, a failed write (1): never an image that does not
// fit or is not suitable (2), nor a lack of permission (5).
class FwtoolEarlyUnplugTest : public FwtoolDevicesEndToEndTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(FwtoolEarlyUnplugTest, GivesNoDeviceOrAFailedWrite) {
  const std::string out = Script(
      "", std::string("$FWTOOL write $IMAGES/vexo-demo-1.2.0.bin >/dev/null 2>$T/err & w=$!; "
                      "sleep ") +
              GetParam() + "; kill -USR1 $PPID; wait $w; echo status=$?; cat $T/err");

  EXPECT_THAT(out, AnyOf(HasSubstr("status=3"), HasSubstr("status=1")));
  if (out.find("status=1") != std::string::npos) {
    EXPECT_THAT(out, testing::ContainsRegex("(Write|Read) failed at address 0x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, FwtoolEarlyUnplugTest,
                         ::testing::Values("0", "0.1", "0.2", "0.25", "0.3", "0.35", "0.4", "0.5"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return "After" + name;
                         });

TEST_F(FwtoolDevicesEndToEndTest, WriteToADeviceThatRefusesItsRestartTellsItsOutcomeFirst) {
  // The device is unplugged by hand once the tool waits for it, and plugged
  // in again once the tool asks for it.
  const std::string out =
      Script("--restart refuse",
             std::string(kAwait) +
                 "$FWTOOL write $IMAGES/vexo-demo-1.2.0.bin --json >$T/out 2>$T/err & w=$!; "
                 "await $T/err \"waiting at most\"; cp $T/out $T/before; kill -USR1 $PPID; "
                 "await $T/err \"Plug the device in again now\"; kill -USR1 $PPID; "
                 "wait $w; echo status=$?; echo before:; cat $T/before; echo after:; cat $T/out; "
                 "cat $T/err");

  EXPECT_THAT(out, HasSubstr("status=0"));
  EXPECT_THAT(out, testing::ContainsRegex("before:\n\\{\"event\":\"written\",\"device\":\\{"
                                          "\"location\":\"001:[0-9]{3}\""));
  EXPECT_THAT(out, HasSubstr("Unplug the updated device now.\n(waiting at most 40 s)\n"
                             "Plug the device in again now. (waiting at most 40 s)\n"));
  EXPECT_THAT(out, testing::ContainsRegex("\"newLocation\":\"001:[0-9]{3}\""));
}

TEST_F(FwtoolDevicesEndToEndTest, RestartOfADeviceThatRefusesItAndStaysEndsAtTheLimit) {
  const std::string out = Script("--restart refuse", "$FWTOOL restart; echo status=$?");

  EXPECT_THAT(out, HasSubstr("status=7"));
  EXPECT_THAT(out, HasSubstr("(waiting at most 40 s)\n"));
  EXPECT_THAT(out,
              testing::ContainsRegex("the device at 001:[0-9]{3} did not restart within 40 s"));
}

TEST_F(FwtoolDevicesEndToEndTest, MuteDeviceIsNotAnsweringForEveryCommand) {
  const std::string out = Script(
      "--mute-after 0",
      "$FWTOOL list; echo list=$?; $FWTOOL write $IMAGES/vexo-demo-1.2.0.bin; echo write=$?");

  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-1  not answering\n"));
  // A device's state is shown, never a failure of the list.
  EXPECT_THAT(out, HasSubstr("list=0"));
  EXPECT_THAT(out, HasSubstr("write=3"));
  EXPECT_THAT(out, HasSubstr("the device does not answer"));
  EXPECT_THAT(out, Not(HasSubstr("0.0.0(k")));
}

TEST_F(FwtoolDevicesEndToEndTest, ExampleSessionWriteThenListAndVerifyAtOnce) {
  const std::string out = Script("",
                                 "$FWTOOL write $IMAGES/vexo-demo-1.2.0.bin && $FWTOOL list && "
                                 "$FWTOOL verify $IMAGES/vexo-demo-1.2.0.bin; echo status=$?");

  EXPECT_THAT(out, HasSubstr("The device is back at 001:"));
  EXPECT_THAT(out, HasSubstr("firmware 1.2.0(k4)\n"));
  EXPECT_THAT(out, HasSubstr("Verify success.\n"));
  EXPECT_THAT(out, HasSubstr("status=0"));
}

// The tool in its build tree, where nothing was installed: the hint names
// the rules where they lie, the source tree, and claims no install.
TEST_F(FwtoolDevicesEndToEndTest, NoPermissionHintNamesTheRuleWhereItLies) {
  const std::string out =
      Script("",
             "chmod -R a+rX \"$UMOCKDEV_DIR\" && setpriv --reuid=nobody --regid=nogroup "
             "--clear-groups env -u XDG_RUNTIME_DIR $FWTOOL list; echo status=$?");

  EXPECT_THAT(out, HasSubstr("sudo cp " VEXO_SOURCE_RULES_DIR "/70-vexo-updater.rules "));
  // and the rule for machines without a local session, beside it
  EXPECT_THAT(out, HasSubstr(VEXO_SOURCE_RULES_DIR "/70-vexo-updater-plugdev.rules"));
  EXPECT_THAT(out, Not(HasSubstr("installed")));
}

// The plugdev rule is in force (the node is the group's, mode 660) and the
// user is not a member: joining plugdev is the fix, not the rule.
TEST_F(FwtoolDevicesEndToEndTest, NoPermissionOnAPlugdevNodeAsksToJoinTheGroup) {
  const std::string out =
      Script("",
             "chmod -R a+rX \"$UMOCKDEV_DIR\" && chgrp plugdev \"$UMOCKDEV_DIR\"/dev/bus/usb/*/* && "
             "chmod 660 \"$UMOCKDEV_DIR\"/dev/bus/usb/*/* && "
             "setpriv --reuid=nobody --regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR "
             "$FWTOOL list; echo status=$?");

  EXPECT_THAT(out, HasSubstr("belongs to the group plugdev (mode 660), and nobody is not a member"));
  EXPECT_THAT(out, HasSubstr("sudo usermod -aG plugdev nobody"));
  EXPECT_THAT(out, Not(HasSubstr("not in force")));
}

// Several devices from one command: the first is unplugged while it is
// written; the others are written as ever and the summary tells each.
TEST_F(FwtoolDevicesEndToEndTest, WriteAllWithOneDeviceUnpluggedMidWrite) {
  const std::string out =
      Script("--count 3",
             std::string(kAwait) +
                 "$FWTOOL write --all $IMAGES/vexo-demo-1.2.0.bin >$T/out 2>$T/err & w=$!; "
                 "await $T/err \": Writing: 10%\"; kill -USR1 $PPID; wait $w; echo status=$?; "
                 "cat $T/out $T/err");

  EXPECT_THAT(out, AnyOf(HasSubstr("status=1"), HasSubstr("status=3")));
  EXPECT_THAT(out, HasSubstr("2 of 3 devices done."));
  EXPECT_THAT(out, testing::ContainsRegex("\n001:[0-9]{3}: The device is back at 001:"));
  EXPECT_THAT(out, testing::ContainsRegex("\n001:[0-9]{3} .* 1.0.0\\(k4\\) +1.2.0\\(k4\\) +done \\(0\\)"));
}

TEST_F(FwtoolDevicesEndToEndTest, BackupAllSavesAFileForEachDevice) {
  const std::string out =
      Script("--count 2", "$FWTOOL backup --all $T --json; echo status=$?; ls $T");

  EXPECT_THAT(out, HasSubstr("status=0"));
  EXPECT_THAT(out, testing::ContainsRegex("\"devices\":\\[\\{\"command\":\"backup\""));
  EXPECT_THAT(out, testing::ContainsRegex("\nfw_backup_1_0_0-52-[^\n]+\\.bin\nfw_backup_1_0_0-52-"));
}

// Another tool restarts the other devices over and over while a write and
// a verify name one device by its port: the device named is the one
// written and checked, and no other.
TEST_F(FwtoolDevicesEndToEndTest, RestartsInAnotherProcessNeverRedirectAWriteOrAVerify) {
  const std::string out = Script(
      "--count 4",
      "(while [ ! -e $T/stop ]; do $FWTOOL restart -d 1-1 -d 1-2 -d 1-3 >/dev/null 2>&1; "
      "done) & r=$!; "
      "$FWTOOL write -d 1-4 --no-restart --allow-older $IMAGES/vexo-demo-1.2.0.bin "
      ">$T/write.out 2>&1; echo write=$?; "
      "$FWTOOL verify -d 1-4 $IMAGES/vexo-demo-1.2.0.bin >$T/verify.out 2>&1; echo verify=$?; "
      "$FWTOOL verify -d 1-2 $IMAGES/vexo-demo-1.2.0.bin >$T/other.out 2>&1; echo other=$?; "
      "touch $T/stop; wait $r; $FWTOOL list; cat $T/write.out $T/verify.out $T/other.out");

  EXPECT_THAT(out, HasSubstr("write=0"));
  EXPECT_THAT(out, HasSubstr("verify=0"));
  EXPECT_THAT(out, Not(HasSubstr("other=0")));
  EXPECT_THAT(out,
              testing::ContainsRegex("001:[0-9]{3}  port 1-4  paged[^\n]*firmware 1.2.0\\(k4\\)"));
  for (const char* port : {"1-1", "1-2", "1-3"}) {
    EXPECT_THAT(out, testing::ContainsRegex(std::string("001:[0-9]{3}  port ") + port +
                                            "  paged[^\n]*firmware 1.0.0\\(k4\\)"));
  }
}

// A tool killed with SIGKILL in the middle of `write --all` leaves nothing
// that later runs meet: the next tool lists every device, and a window that
// starts then gets past its start-up and takes a device (a refused window
// opens none). Beside the window a device command refuses in the tool's own
// words; after it, tools run again.
TEST_F(FwtoolDevicesEndToEndTest, AToolKilledMidWriteAllStopsNoLaterToolOrWindow) {
  const std::string out = Script(
      "--count 2",
      std::string(kAwait) +
          "$FWTOOL write --all --allow-older $IMAGES/vexo-demo-1.2.0.bin >/dev/null 2>$T/w.err "
          "& w=$!; await $T/w.err \": Writing: 10%\"; kill -KILL $w; wait $w; echo killed=$?; "
          "$FWTOOL list >$T/first.out 2>&1; echo first=$?; "
          "QT_QPA_PLATFORM=offscreen " VEXO_UPDATER_PATH " >$T/window.out 2>&1 & u=$!; "
          "n=0; until ls -l /proc/$u/fd 2>/dev/null | grep -q bus/usb/; do "
          "[ $n -lt 1200 ] || break; sleep 0.05; n=$((n+1)); done; "
          "ls -l /proc/$u/fd 2>/dev/null | grep -q bus/usb/ && echo window-holds-a-device; "
          "$FWTOOL list >$T/beside.out 2>&1; echo beside=$?; "
          "kill -TERM $u; wait $u; echo window=$?; "
          "$FWTOOL list >$T/after.out 2>&1; echo after=$?; "
          "cat $T/first.out $T/beside.out $T/after.out");

  EXPECT_THAT(out, HasSubstr("killed=137"));
  EXPECT_THAT(out, HasSubstr("first=0"));
  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-1  paged"));
  EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-2  paged"));
  EXPECT_THAT(out, HasSubstr("window-holds-a-device"));
  EXPECT_THAT(out, HasSubstr("beside=4"));
  EXPECT_THAT(out, HasSubstr("another updater window or application is running"));
  EXPECT_THAT(out, HasSubstr("window=0"));
  EXPECT_THAT(out, HasSubstr("after=0"));
}

// Every device of a rack is restarted into its new firmware and found
// again, or the command says which one was not.
class FwtoolRackTest : public FwtoolDevicesEndToEndTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(FwtoolRackTest, WriteAllRestartsEveryDeviceAndFindsItAgain) {
  const int count = GetParam();
  const std::string out = Script(
      "--count " + std::to_string(count),
      "$FWTOOL write --all --json $IMAGES/vexo-demo-1.2.0.bin >$T/out 2>$T/err; echo status=$?; "
      "grep -o newLocation $T/out | wc -l; cat $T/out $T/err; $FWTOOL list");

  EXPECT_THAT(out, HasSubstr("status=0\n" + std::to_string(count) + "\n"));
  for (int port = 1; port <= count; ++port) {
    EXPECT_THAT(out, testing::ContainsRegex("001:[0-9]{3}  port 1-" + std::to_string(port) +
                                            "  paged[^\n]*firmware 1.2.0\\(k4\\)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, FwtoolRackTest, ::testing::Values(8, 16),
                         [](const auto& param) { return std::to_string(param.param); });

}  // namespace
}  // namespace vexo::test
