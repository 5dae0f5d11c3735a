// wait: devices plugged in one after another, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/commands/command_run.h"
#include "device/driver_functions.h"
#include "support/text_patterns.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(ToolTest, WaitReturnsOnceTheDevicesArePluggedInOneAfterAnother) {
  time.At(2000, [this] { PlugPaged(); });
  time.At(7000, [this] { PlugBlock(); });

  EXPECT_EQ(Run({"wait", "--count", "2"}), 0) << err.str();

  EXPECT_GE(time.NowMs(), 7000u);
  EXPECT_LT(time.NowMs(), 8000u);
  // What it waits for goes with the progress; the devices are the result.
  EXPECT_EQ(err.str(), "Waiting for 2 VEXO devices (at most 30 s)\n");
  EXPECT_THAT(out.str(), ::testing::StartsWith("001:001  paged, 512-byte pages"));
  EXPECT_THAT(out.str(), HasSubstr("001:002  block, 4096-byte blocks"));
}

TEST_F(ToolTest, WaitForDevicesAlreadyThereReturnsAtOnce) {
  PlugPaged();
  site.ports = {{1, "1-4"}};

  EXPECT_EQ(Run({"wait", "--json"}), 0) << err.str();

  EXPECT_EQ(time.NowMs(), 0u);
  EXPECT_THAT(out.str(), MatchesPattern("\\{\"command\":\"wait\",\"count\":1,\"devices\":\\[\\{"
                                      "\"location\":\"001:001\",\"identified\":true,.*"
                                      "\"port\":\"1-4\"\\}\\],\"status\":0,\"ok\":true,.*\n"));
}

struct WaitLimitCase {
  std::vector<std::string> arguments;
  std::uint64_t endsAt;  // virtual time
  const char* says;
};

class ToolWaitLimitTest : public ToolTest, public ::testing::WithParamInterface<WaitLimitCase> {};

// Never forever: the limit, given or not, ends the wait with status 3.
TEST_P(ToolWaitLimitTest, EndsAtTheLimitWithWhatItFound) {
  PlugPaged();

  EXPECT_EQ(Run(GetParam().arguments), 3);

  EXPECT_EQ(time.NowMs(), GetParam().endsAt);
  EXPECT_THAT(err.str(), HasSubstr(GetParam().says));
}

// The help's table of statuses gives a wait that ran out the status it
// ends with (above), not the one of a restarted device's wait.
TEST_F(ToolTest, HelpGivesAWaitThatRanOutItsStatus) {
  EXPECT_EQ(Run({"help"}), 0);
  std::string help = out.str();
  std::replace(help.begin(), help.end(), '\n', ' ');
  const std::size_t three = help.find("; 3 ");
  const std::size_t four = help.find("; 4 ");
  ASSERT_NE(three, std::string::npos);
  ASSERT_NE(four, std::string::npos);
  EXPECT_THAT(help.substr(three, four - three), HasSubstr("`wait` waited for"));
  EXPECT_THAT(help.substr(help.find("; 7 ")), Not(HasSubstr("`wait`")));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ToolWaitLimitTest,
    ::testing::Values(WaitLimitCase{{"wait", "--count", "2"},
                                    30000,
                                    "waited 30 s: 1 of 2 VEXO devices attached and identified"},
                      WaitLimitCase{{"wait", "--count=3", "--timeout=5"},
                                    5000,
                                    "waited 5 s: 1 of 3 VEXO devices attached and identified"},
                      WaitLimitCase{{"wait", "--timeout", "0", "--count", "2"},
                                    0,
                                    "waited 0 s: 1 of 2 VEXO devices attached and identified"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// A device that does not answer holds each request for the driver's 5 s;
// the request under way at the limit ends with the short grace that lets a
// device found at the last look answer, whether the device was there from
// the start or came just before the end.
TEST_F(ToolTest, WaitWithAMuteDeviceEndsAtItsLimit) {
  driver.SpendTimeOn(time);
  PlugPaged().StopAnsweringAfter(0);
  EXPECT_EQ(Run({"wait", "--timeout", "3"}), 3);
  EXPECT_EQ(time.NowMs(), 3000u + cli::kWaitAnswerGraceMs);
  EXPECT_THAT(err.str(), HasSubstr("waited 3 s: 0 of 1 VEXO device attached and identified"));

  bus.Unplug(devices.front());
  PlugBlock();
  const std::uint64_t start = time.NowMs();
  time.At(start + 2900, [this] { PlugPaged().StopAnsweringAfter(0); });
  EXPECT_EQ(Run({"wait", "--count", "2", "--timeout", "3"}), 3);
  EXPECT_EQ(time.NowMs(), start + 3000 + cli::kWaitAnswerGraceMs);
  EXPECT_THAT(out.str(), HasSubstr("001:002  block"));
}

TEST_F(ToolTest, WaitCountsADeviceOnlyOnceItIsIdentified) {
  // Held by another updater at first, then free; one that leaves no
  // longer counts.
  driver.FailFunction(driver_function::kPrepareFlashAccess);
  PlugPaged();
  VirtualDevice& leaving = PlugBlock();
  time.At(1000, [this, &leaving] { bus.Unplug(leaving); });
  time.At(3000, [this] { driver.ClearFaults(); });
  time.At(6000, [this] { PlugPaged(); });

  EXPECT_EQ(Run({"wait", "--count", "2"}), 0) << err.str();

  EXPECT_GE(time.NowMs(), 6000u);
  EXPECT_THAT(out.str(), Not(HasSubstr("block")));
}

TEST_F(ToolTest, WaitStopsWhenInterruptedAndBesideAWindow) {
  time.At(1500, [this] { interrupted = true; });
  EXPECT_EQ(Run({"wait"}), 6);
  EXPECT_LT(time.NowMs(), 2500u);

  interrupted = false;
  instanceNumber = 2;
  PlugPaged();
  EXPECT_EQ(Run({"wait"}), 4);
}

TEST(CliOptionsTest, WaitTakesACountAndATimeLimit) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
    std::uint32_t count;
    std::uint32_t seconds;
  };
  const Case cases[] = {
      {{"wait"}, true, 1, 30},
      {{"wait", "--count", "4", "--timeout", "120"}, true, 4, 120},
      {{"wait", "--timeout=86400"}, true, 1, 86400},
      {{"wait", "--count", "0"}, false, 0, 0},
      {{"wait", "--count"}, false, 0, 0},
      {{"wait", "--timeout", "86401"}, false, 0, 0},
      {{"wait", "--timeout", "-1"}, false, 0, 0},
      {{"list", "--count", "2"}, false, 0, 0},
      {{"wait", "x"}, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = cli::ParseCliOptions(c.arguments, error);
    ASSERT_EQ(options.has_value(), c.accepted) << ::testing::PrintToString(c.arguments);
    if (!options) continue;
    EXPECT_EQ(options->waitCount, c.count);
    EXPECT_EQ(options->waitSeconds, c.seconds);
  }
}

}  // namespace
}  // namespace vexo::test
