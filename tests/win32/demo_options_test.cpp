// The Windows demo's command line.
#include "sim/demo/demo_options.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

// Each case's arguments must parse; with none, the kind is kPaged and restarts are not refused.
// The kind word may stand before or after "--restart", which takes the next argument as its value:
// "refuse" sets refuseRestart, and "accept" leaves it false.
TEST(DemoOptionsTest, ReadsTheKindAndTheRestartInAnyOrder) {
  const struct {
    std::vector<std::string> arguments;
    DeviceKind kind;
    bool refuseRestart;
  } cases[] = {
      {{}, DeviceKind::kPaged, false},
      {{"block"}, DeviceKind::kBlock, false},
      {{"paged", "--restart", "refuse"}, DeviceKind::kPaged, true},
      {{"--restart", "refuse", "block"}, DeviceKind::kBlock, true},
      {{"block", "--restart", "accept"}, DeviceKind::kBlock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::string error;
    const std::optional<DemoOptions> options = ParseDemoOptions(c.arguments, error);
    // ASSERT ends the case before options is dereferenced when parsing fails, and it prints the
    // parser's error.
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->kind, c.kind);
    EXPECT_EQ(options->refuseRestart, c.refuseRestart);
  }
}

// Each failing parse gives no options and an exact message: an unknown word, a second kind,
// "--restart" without a value or with an unknown one, and a repeated "--restart", which is
// reported as a bad argument. Option names are matched by case.
TEST(DemoOptionsTest, RefusesWhatItDoesNotKnowAndSaysWhy) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"flash"}, "bad argument: flash"},
      {{"paged", "block"}, "bad argument: block"},
      {{"--restart"}, "option without a value: --restart"},
      {{"--restart", "sometimes"}, "bad option: --restart sometimes"},
      {{"--restart", "refuse", "--restart", "accept"}, "bad argument: --restart"},
      {{"--Restart", "refuse"}, "bad argument: --Restart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::string error;
    EXPECT_FALSE(ParseDemoOptions(c.arguments, error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vexo
