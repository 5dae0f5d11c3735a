// vexo-fwtool as its users run it: the real program on emulated devices
// through devsim (libusb and libudev under umockdev), in real time. Nothing
// here asserts how long anything takes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Needed to copy the test's own environment into the child's.
extern char** environ;

namespace vexo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// `exitCode` stays -1 when the pipes or the spawn fail, or when the child does not exit normally,
// for example when a signal kills it.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `arguments` with the tool's runtime folder (instance counter, device
// claims) set to `runtime`. `onErrLine` sees each line of standard error as
// it comes, with the process id of what was started.
RunResult RunProgram(std::vector<std::string> arguments, const std::filesystem::path& runtime,
                     const std::function<void(const std::string&, pid_t)>& onErrLine = {}) {
  // `argv` points into `arguments`, which is taken by value so the strings outlive the spawn.
  // posix_spawn needs the null terminator.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // Any inherited XDG_RUNTIME_DIR is dropped so that the one appended below is the only one the
  // child sees.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string(*entry).starts_with("XDG_RUNTIME_DIR=")) environment.emplace_back(*entry);
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  // On failure the default RunResult comes back, with exitCode -1.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipes' write ends become standard output and error, and the read ends are
  // closed there.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t child = -1;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so `argv[0]` must be a usable path.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the write ends. Otherwise read never returns 0 and the loop
  // never ends.
  close(out[1]);
  close(err[1]);
  RunResult result;
  std::string pending;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // The loop runs until both pipes reach end of file or a read fails. poll waits with no limit, so
  // a child that keeps its outputs open holds the test.
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd.fd, chunk, sizeof chunk);
      // A closed descriptor is set to -1 so poll ignores it and the loop above skips it.
      if (n <= 0) {
        close(fd.fd);
        fd.fd = -1;
        --open;
        continue;
      }
      if (fd.fd == out[0]) {
        result.out.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      result.err.append(chunk, static_cast<std::size_t>(n));
      pending.append(chunk, static_cast<std::size_t>(n));
      // Only complete lines reach `onErrLine`. A last fragment with no newline stays in `pending`
      // and is never passed on, though it is still in `result.err`.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        if (onErrLine) onErrLine(pending.substr(0, end), child);
        pending.erase(0, end + 1);
      }
    }
  }
  int status = 0;
  // waitpid runs only after a successful spawn. Only a normal exit sets exitCode.
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

// Reads the whole file as bytes. A missing file gives an empty vector.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FwtoolEndToEndTest : public ::testing::Test {
 protected:
  FwtoolEndToEndTest() {
    // Runs the demo-image maker into the temporary folder. EXPECT_EQ lets the test go on even if
    // it fails.
    const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
    EXPECT_EQ(std::system(make.c_str()), 0);
  }

  // devsim with `devsimOptions`, running the tool with `arguments`.
  RunResult Run(std::vector<std::string> devsimOptions, const std::vector<std::string>& arguments,
                const std::function<void(const std::string&, pid_t)>& onErrLine = {}) {
    // Builds `devsim [options] -- fwtool [arguments]`. The pid that `onErrLine` receives is
    // therefore devsim's.
    devsimOptions.insert(devsimOptions.begin(), VEXO_DEVSIM_PATH);
    devsimOptions.push_back("--");
    devsimOptions.push_back(VEXO_FWTOOL_PATH);
    devsimOptions.insert(devsimOptions.end(), arguments.begin(), arguments.end());
    return RunProgram(devsimOptions, runtime.Path(), onErrLine);
  }
  // devsim running a shell command, with $FWTOOL and $IMAGES set.
  RunResult RunShell(const std::vector<std::string>& devsimOptions, const std::string& script) {
    std::vector<std::string> arguments = devsimOptions;
    arguments.insert(arguments.begin(), VEXO_DEVSIM_PATH);
    // The prelude's variable assignments precede the script. The whole text goes to sh as one `-c`
    // argument, so the script's own quoting is what sh parses.
    const std::string prelude = std::string("FWTOOL=") + VEXO_FWTOOL_PATH +
                                " IMAGES=" + images.Path().string() + "; ";
    arguments.insert(arguments.end(), {"--", "sh", "-c", prelude + script});
    return RunProgram(arguments, runtime.Path());
  }
  std::string Image(const char* name) const { return (images.Path() / name).string(); }

  // `runtime` becomes XDG_RUNTIME_DIR, so each test has its own instance counter and device
  // claims.
  TempDir images;
  TempDir runtime;
};

struct StatusCase {
  const char* name;
  // When false, the tool runs directly with no emulator, so no device can be found.
  bool underDevsim;  // false: no emulated device
  std::vector<std::string> devsim;
  std::vector<std::string> arguments;
  int status;
  const char* says;
};

class FwtoolStatusEndToEndTest : public FwtoolEndToEndTest,
                                 public ::testing::WithParamInterface<StatusCase> {};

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
  // Every row's second argument is an image name, which is replaced here by its full path in
  // `images`.
  if (arguments.size() > 1) arguments[1] = Image(arguments[1].c_str());
  RunResult run;
  if (!c.underDevsim) {
    // Without devsim, the tool's path becomes argv[0] for RunProgram.
    arguments.insert(arguments.begin(), VEXO_FWTOOL_PATH);
    run = RunProgram(arguments, runtime.Path());
  } else {
    run = Run(c.devsim, arguments);
  }
  EXPECT_EQ(run.exitCode, c.status) << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.says));
}

INSTANTIATE_TEST_SUITE_P(Cases, FwtoolStatusEndToEndTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& param) { return std::string(param.param.name); });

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
        if (!unplugged && line.starts_with("Writing: 30%")) {
          unplugged = true;
          kill(devsim, SIGUSR1);
        }
      });
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The failure may show in either the write or the read-back, so both are accepted.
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

TEST_F(FwtoolEndToEndTest, PagedWriteShowsProgressLinesAndEndsWithTheRestart) {
  const RunResult run = Run({}, {"write", Image("vexo-demo-1.2.0.bin")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Progress comes in 10% steps of the 122880-byte (0x1E000) image. 12288 bytes is 24 of its 240
  // pages of 512 bytes.
  EXPECT_THAT(run.err, HasSubstr("Writing: 10% (12288 of 122880 bytes)\n"
                                 "Writing: 20% (24576 of 122880 bytes)\n"));
  EXPECT_THAT(run.err, HasSubstr("Writing: 100% (122880 of 122880 bytes)\n"));
  EXPECT_THAT(run.out, HasSubstr("Update successful.\nQuit Firmware Updater now ? Yes\n"));
}

TEST_F(FwtoolEndToEndTest, BlockWriteAsksForTheReplugAndVerifies) {
  const RunResult run =
      Run({"--kind", "block", "--return-delay", "300"}, {"write", Image("vexo-demo-block-1.1.0.bin")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Plug the device now.\n"));
  EXPECT_THAT(run.err, HasSubstr("Verifying: 100% (16384 of 16384 bytes)\n"));
  EXPECT_THAT(run.out, HasSubstr("Update to 1.1.0(k4) successful."));
}

TEST_F(FwtoolEndToEndTest, ChosenBlockDeviceIsFollowedToItsNewAddress) {
  const RunResult run = RunShell(
      {"--kind", "block", "--count", "2", "--return-delay", "300"},
      "loc=$($FWTOOL list | tail -n 1 | cut -d' ' -f1); "
      "exec $FWTOOL write $IMAGES/vexo-demo-block-1.1.0.bin --device $loc");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Update to 1.1.0(k4) successful."));
}

TEST_F(FwtoolEndToEndTest, JsonShapes) {
  // devsim's `--version 1.2.3` sets the emulated firmware, reported as "1.2.3(k4)" and split into
  // numbers. imageSize 122880 is 0x1E000.
  const RunResult list = Run({"--version", "1.2.3"}, {"list", "--json"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out,
              MatchesRegex("\\{\"command\":\"list\",\"devices\":\\[\\{\"location\":\"001:[0-9]{3}\","
                           "\"identified\":true,\"kind\":\"paged\",\"pageSize\":512,"
                           "\"imageSize\":122880,\"writeIndex\":16,\"verifyIndex\":16,"
                           "\"readIndex\":16,\"firmware\":\"1.2.3\\(k4\\)\","
                           "\"firmwareNumbers\":\\{\"major\":1,\"minor\":2,\"patch\":3,\"variant\":\"4\"\\},"
                           "\"mayOpen\":true\\}\\],"
                           "\"status\":0,\"ok\":true,\"messages\":\\[\\],\"errors\":\\[\\]\\}\n"));

  const RunResult listed = Run({}, {"images", images.Path().string(), "--json"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // The regex needs the 1.1.0 entry to be followed directly by the 1.2.0 entry.
  EXPECT_THAT(listed.out, ContainsRegex("\"images\":\\[\\{\"entry\":\"vexo-demo-1.1.0 \\(version "
                                        "1.1.0\\(k4\\)\\)\",\"file\":\"[^\"]+/vexo-demo-1.1.0.bin\""
                                        "\\},\\{\"entry\":\"vexo-demo-1.2.0 "));

  // With no devsim there is no device. JSON output still gives status 3 and the error text, with
  // empty messages.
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
  // `&&` runs verify only if the backup succeeded. The backup file is then verified against the
  // same device.
  const RunResult run = RunShell({"--version", "1.2.3"}, "$FWTOOL backup " + file +
                                                             " && exec $FWTOOL verify " + file);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Backup saved to " + file + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Verify success.\n"));
  const std::vector<std::uint8_t> bytes = FileBytes(file);
  // The file is a 9-byte header, checked literally below, followed by 0x1E000 (122880) bytes of
  // flash.
  ASSERT_EQ(bytes.size(), 9u + 0x1E000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "vexv1.234");
}

}  // namespace
}  // namespace vexo::test
