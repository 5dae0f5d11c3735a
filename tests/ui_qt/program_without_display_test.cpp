// The program started where no window system can be reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../linux/run_program.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// No display at all, or one that does not answer: the program says it needs
// a desktop session and points to the tool, with status 1, never Qt's abort.
TEST(ProgramWithoutDisplayTest, SaysItNeedsADesktopSessionAndNamesTheTool) {
  const TempDir runtime;
  const struct {
    const char* name;
    std::string display;
  } cases[] = {
      {"no display", "DISPLAY="},
      {"a display nobody serves", "DISPLAY=:4711"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunProgram(
        {"sh", "-c", "exec \"$0\" 2>&1", VEXO_UPDATER_PATH},
        {c.display, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=" +
         runtime.Path().string(), "XDG_STATE_HOME=" + (runtime.Path() / "state").string(),
         "HOME=" + runtime.Path().string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("it runs in a desktop session"));
    EXPECT_THAT(run.output, HasSubstr("vexo-fwtool"));
    EXPECT_THAT(run.output, Not(HasSubstr("Reinstalling")));
  }
}

}  // namespace
}  // namespace vexo::test
