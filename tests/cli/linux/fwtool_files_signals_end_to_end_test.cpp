// vexo-fwtool as a real process through devsim: real signals at it in the
// middle of a write, hostile backup targets made in a temporary folder (as
// root, and as nobody for a folder it may not write), and what a run killed
// with SIGKILL left behind. Nothing here asserts how long anything takes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tool_process.h"


namespace vexo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Runs devsim with `devsimOptions` over `sh -c script` ($FWTOOL and $IMAGES
// set), with the tool's runtime folder at `runtime`. `onErrLine` sees each
// line of standard error as it comes, with devsim's process id.
RunResult RunUnderDevsim(const std::vector<std::string>& devsimOptions, const std::string& script,
                         const fs::path& runtime, const fs::path& images,
                         const std::function<void(const std::string&, pid_t)>& onErrLine = {}) {
  std::vector<std::string> arguments{VEXO_DEVSIM_PATH};
  arguments.insert(arguments.end(), devsimOptions.begin(), devsimOptions.end());
  arguments.insert(arguments.end(), {"--", "sh", "-c",
                                     std::string("FWTOOL=") + VEXO_FWTOOL_PATH +
                                         " IMAGES=" + images.string() + "; " + script});
  return RunProgram(std::move(arguments), runtime, onErrLine);
}

class FwtoolFilesEndToEndTest : public ::testing::Test {
 protected:
  FwtoolFilesEndToEndTest() {
    const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
    EXPECT_EQ(std::system(make.c_str()), 0);
  }
  RunResult Run(const std::vector<std::string>& devsimOptions, const std::string& script,
                const std::function<void(const std::string&, pid_t)>& onErrLine = {}) {
    return RunUnderDevsim(devsimOptions, script, runtime.Path(), images.Path(), onErrLine);
  }
  std::vector<std::string> WorkFolders(const fs::path& in) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(in)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".vexo-fwtool-work")) found.push_back(name);
    }
    return found;
  }

  TempDir images;
  TempDir runtime;
  TempDir work;
};

struct SignalCase {
  const char* name;
  int signal;
};

class FwtoolSignalTest : public FwtoolFilesEndToEndTest,
                         public ::testing::WithParamInterface<SignalCase> {};

// devsim passes the signal on to the tool it runs.
TEST_P(FwtoolSignalTest, MidWriteSaysWhereTheWriteStoppedAndExits6) {
  for (const bool json : {false, true}) {
    bool sent = false;
    const RunResult run = Run(
        {}, std::string("exec $FWTOOL write $IMAGES/vexo-demo-1.2.0.bin") + (json ? " --json" : ""),
        [&](const std::string& line, pid_t devsim) {
          if (!sent && line.starts_with("Writing: 30%")) {
            sent = true;
            kill(devsim, GetParam().signal);
          }
        });
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    if (json) {
      EXPECT_THAT(run.out, MatchesRegex("\\{\"command\":\"write\",.*\"interrupted\":\\{\"flash\":"
                                        "\"partly written\",\"writtenTo\":[0-9]+,\"imageSize\":"
                                        "122880\\},\"status\":6,\"ok\":false,.*\\}\n"));
    } else {
      EXPECT_THAT(run.err, HasSubstr("interrupted: the write stopped part-way, at offset 0x"));
      EXPECT_THAT(run.err, ::testing::Not(HasSubstr("failed at address")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, FwtoolSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.name); });

// As under nohup: a hang-up that was ignored when the tool started stays
// ignored, and the write goes on to its end.
TEST_F(FwtoolFilesEndToEndTest, AnIgnoredHangUpStaysIgnored) {
  bool sent = false;
  const RunResult run = Run({}, "trap '' HUP; exec $FWTOOL write $IMAGES/vexo-demo-1.2.0.bin",
                            [&](const std::string& line, pid_t devsim) {
                              if (!sent && line.starts_with("Writing: 30%")) {
                                sent = true;
                                kill(devsim, SIGHUP);
                              }
                            });
  EXPECT_TRUE(sent);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Update successful."));
}

// A file size limit (ulimit -f) is a write error like any other: the
// backup says which file could not be written and why (status 1); a
// history that cannot grow changes no outcome, and the result line stands.
TEST_F(FwtoolFilesEndToEndTest, AFileSizeLimitIsAWriteErrorThatIsTold) {
  const fs::path target = work.Path() / "b.bin";
  const RunResult backup = Run({}, "ulimit -f 64; exec $FWTOOL backup " + target.string());
  EXPECT_EQ(backup.exitCode, 1) << backup.err;
  EXPECT_THAT(backup.err, HasSubstr("the flash was read, but the backup could not be written in " +
                                    work.Path().string() + ": File too large"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(WorkFolders(work.Path()).empty());

  const fs::path state = runtime.Path() / "state" / "vexo-updater";
  fs::create_directories(state);
  fs::permissions(state, fs::perms::owner_all);
  { std::ofstream(state / "history.jsonl") << std::string(200 * 1024, '\n'); }
  fs::permissions(state / "history.jsonl", fs::perms::owner_read | fs::perms::owner_write);
  const RunResult write =
      Run({}, "ulimit -f 64; exec $FWTOOL write --json $IMAGES/vexo-demo-1.2.0.bin");
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_THAT(write.out, HasSubstr("\"status\":0,\"ok\":true"));
  EXPECT_THAT(write.err, HasSubstr("history.jsonl could not be written: File too large"));
}

// With standard output closed nothing else takes its number and receives
// the result: the tool says it could not write it (status 1).
TEST_F(FwtoolFilesEndToEndTest, AClosedStandardOutputIsAFailureToWriteIt) {
  for (const char* command : {"images", "history", "list"}) {
    SCOPED_TRACE(command);
    const RunResult run = Run({}, std::string("exec $FWTOOL ") + command + " >&-");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("the output could not be written to standard output"));
  }
}

// Another process that holds the history's lock (a stopped tool, another
// user's in a shared folder) delays the record no longer than the tool's
// limit, and the procedure's outcome stands.
TEST_F(FwtoolFilesEndToEndTest, AHeldHistoryLockDropsTheRecordAndKeepsTheOutcome) {
  const fs::path state = runtime.Path() / "state" / "vexo-updater";
  fs::create_directories(state);
  fs::permissions(state, fs::perms::owner_all);
  const std::string w = work.Path().string();
  const RunResult run = Run(
      {}, "flock -o -x " + (state / "history.jsonl.lock").string() + " sh -c 'echo > " + w +
              "/ready; sleep 30' > " + w + "/holder.log 2>&1 & H=$!; while [ ! -e " + w +
              "/ready ]; do sleep 0.05; done; $FWTOOL verify $IMAGES/vexo-demo-1.1.0.bin; S=$?; "
              "kill $H; exit $S");
  EXPECT_THAT(run.err, HasSubstr("another process held " + (state / "history.jsonl.lock").string()));
  EXPECT_THAT(run.err, HasSubstr("Verify failed at address"));
  EXPECT_EQ(run.exitCode, 1);
}

TEST_F(FwtoolFilesEndToEndTest, ADeviceNodeIsNeverReplacedByABackup) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  const fs::path node = work.Path() / "node";
  // A device number that no driver answers.
  ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(240, 77)), 0);

  const RunResult run = Run({}, "exec $FWTOOL backup --force " + node.string());

  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr("not a regular file: " + node.string()));
  struct stat info {};
  ASSERT_EQ(lstat(node.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(240, 77));
}

TEST_F(FwtoolFilesEndToEndTest, AFolderThisUserMayNotWriteIsRefusedWithTheSystemsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "running as nobody needs root";
  // The folder is root's and open to everyone for reading only.
  fs::permissions(work.Path(), fs::perms(0755));
  const RunResult run =
      Run({},
          "exec setpriv --reuid=nobody --regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR "
          "$FWTOOL backup " +
              (work.Path() / "b.bin").string());

  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr("does not take new files (Permission denied)"));
  EXPECT_FALSE(fs::exists(work.Path() / "b.bin"));
}

// The first run is killed with SIGKILL once its work folder is there (its
// device falls mute part-way through the read, so that it is still reading
// then); the next backup into the same folder removes what it left.
TEST_F(FwtoolFilesEndToEndTest, WhatAKilledBackupLeftIsRemovedByTheNext) {
  const std::string folder = work.Path().string();
  const fs::path target = work.Path() / "b.bin";
  const RunResult killed =
      Run({"--mute-after", "60"}, "$FWTOOL backup " + target.string() +
                                      " & tool=$!; "
                                      "until ls -A " +
                                      folder +
                                      " | grep -q '^.vexo-fwtool-work'; do sleep 0.05; done; "
                                      "kill -KILL $tool; wait $tool; echo killed $?");
  EXPECT_THAT(killed.out, HasSubstr("killed 137"));
  ASSERT_EQ(WorkFolders(work.Path()).size(), 1u);
  EXPECT_FALSE(fs::exists(target));

  const RunResult next = Run({}, "exec $FWTOOL backup " + target.string());

  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(WorkFolders(work.Path()).empty());
  EXPECT_EQ(fs::file_size(target), 9u + 0x1E000u);
}

}  // namespace
}  // namespace vexo::test
