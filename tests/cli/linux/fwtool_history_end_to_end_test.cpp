// The update history as the real program keeps it: a write, a verify and a
// backup through devsim, then `history --json` shows their records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "history/history_line.h"
#include "support/temp_dir.h"
#include "tool_process.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;

TEST(FwtoolHistoryEndToEndTest, WriteVerifyAndBackupAreInTheHistory) {
  const TempDir images;
  const TempDir runtime;
  // The demo image script takes the target folder as its only argument and must succeed before
  // anything runs.
  const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string image = (images.Path() / "vexo-demo-1.2.0.bin").string();
  const std::string backup = (images.Path() / "saved.bin").string();
  // The write restarts the device: the verify waits until it is back.
  const std::string script = "$FWTOOL write " + image + " && $FWTOOL verify " + image +
                             " && $FWTOOL backup " + backup + " && exec $FWTOOL history --json";
  // devsim runs a shell with FWTOOL set to the tool's path. The `&&` chain stops at the first
  // failing step, making the exit status nonzero. `exec` makes the history command the shell's
  // last process, so its exit status is the run's.
  const RunResult run = RunProgram({VEXO_DEVSIM_PATH, "--", "sh", "-c",
                                    std::string("FWTOOL=") + VEXO_FWTOOL_PATH + "; " + script},
                                   runtime.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Each earlier command prints its own output first; the history's JSON is the last object that
  // starts this way, taken to the end of the output.
  const std::string last = run.out.substr(run.out.rfind("{\"command\":\"history\""));
  // RunProgram sets XDG_STATE_HOME to runtime/state, so the history file must be found under it.
  const std::string file = (runtime.Path() / "state" / "vexo-updater" / "history.jsonl").string();
  EXPECT_THAT(last, HasSubstr("\"file\":\"" + file + "\""));
  EXPECT_THAT(last, HasSubstr("\"skipped\":0,\"status\":0,\"ok\":true"));
  // The records as the file has them, one line each.
  const std::size_t from = last.find("\"records\":[") + 11;
  const std::size_t to = last.find("],\"skipped\"");
  std::string lines = last.substr(from, to - from);
  // Each "}," that comes just before a record's "{\"time\"" becomes "}\n", so that every record
  // sits on a line of its own, the way ParseHistory reads the file. Example: `{a},{"time"...}`
  // becomes `{a}\n{"time"...}`.
  for (std::size_t at = 0; (at = lines.find("},{\"time\"", at)) != std::string::npos; ++at) {
    lines.replace(at, 2, "}\n");
  }
  const HistoryContents contents = ParseHistory(lines + "\n");
  ASSERT_EQ(contents.skipped, 0u) << lines;
  std::vector<std::string> procedures;
  for (const UpdateRecord& r : contents.records) {
    procedures.push_back(r.procedure);
    EXPECT_EQ(r.frontend, "vexo-fwtool");
    EXPECT_TRUE(r.success) << r.procedure << ": " << r.message;
    EXPECT_THAT(r.deviceLocation, ::testing::StartsWith("001:"));
    EXPECT_THAT(r.devicePath, HasSubstr("/dev/bus/usb/001/"));
    EXPECT_EQ(r.time.size(), 24u);
  }
  // The write restarts the device itself, so a restart record comes between the write and the
  // verify.
  EXPECT_EQ(procedures, (std::vector<std::string>{"write", "restart", "verify", "backup"}));
  ASSERT_EQ(contents.records.size(), 4u);
  EXPECT_EQ(contents.records[0].fileName, "vexo-demo-1.2.0.bin");
  EXPECT_EQ(contents.records[0].versionNew, "1.2.0(k4)");
  EXPECT_EQ(contents.records[2].message, "Verify success.");
  // 0x1E000 is 122880 bytes, the image size the progress lines also report; the backup's file is 9
  // bytes more, 122889 in all.
  EXPECT_EQ(contents.records[3].fileSize, 9u + 0x1E000u);
  EXPECT_EQ(contents.records[3].fileSha256.size(), 64u);
}

}  // namespace
}  // namespace vexo::test
