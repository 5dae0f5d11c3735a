// The tool's own pieces: its arguments, its progress display, its JSON.
#include <gmock/gmock.h>

#include <sstream>

#include "cli/cli_options.h"
#include "cli/json_text.h"
#include "cli/progress_renderer.h"

namespace vexo::test {
namespace {

using cli::CommandKind;
using ::testing::HasSubstr;

// One argument list, whether parsing accepts it, and the command it yields; the command is only
// compared when accepted.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  bool accepted;
  CommandKind command;
};

// Covers missing and extra arguments, an unknown command, an unknown option, and device locations
// without a colon or second number.
TEST(CliOptionsTest, ReadsCommandsAndRefusesBadUsage) {
  const ArgumentsCase cases[] = {
      {{"list"}, true, CommandKind::kList},
      {{"images"}, true, CommandKind::kImages},
      {{"images", "dir"}, true, CommandKind::kImages},
      {{"write", "a.bin"}, true, CommandKind::kWrite},
      {{"--json", "verify", "a.bin", "--device", "1:4"}, true, CommandKind::kVerify},
      {{"backup"}, true, CommandKind::kBackup},
      {{"restart", "--device=003:012"}, true, CommandKind::kRestart},
      {{"write", "--help"}, true, CommandKind::kHelp},
      {{"--version"}, true, CommandKind::kVersion},
      {{}, false, CommandKind::kHelp},
      {{"write"}, false, CommandKind::kHelp},
      {{"write", "a.bin", "b.bin"}, false, CommandKind::kHelp},
      {{"list", "x"}, false, CommandKind::kHelp},
      {{"flash", "a.bin"}, false, CommandKind::kHelp},
      {{"list", "--colour"}, false, CommandKind::kHelp},
      {{"list", "--device"}, false, CommandKind::kHelp},
      {{"list", "--device", "1-4"}, false, CommandKind::kHelp},
      {{"list", "--device", "1:"}, false, CommandKind::kHelp},
  };
  for (const ArgumentsCase& c : cases) {
    std::string error;
    const auto options = cli::ParseCliOptions(c.arguments, error);
    // The argument list is printed with each failure so the case can be found.
    EXPECT_EQ(options.has_value(), c.accepted) << ::testing::PrintToString(c.arguments);
    if (options) {
      EXPECT_EQ(options->command, c.command) << ::testing::PrintToString(c.arguments);
    } else {
      // Every refusal must give an error text.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(CliOptionsTest, DeviceAndOutputChoices) {
  std::string error;
  const auto options =
      cli::ParseCliOptions({"--json", "--quiet", "verify", "a.bin", "--device", "003:012"}, error);
  ASSERT_TRUE(options) << error;
  // "003:012" reads as 3 and 12; `FormatLocation` pads each back to three digits.
  EXPECT_EQ(options->device, (cli::DeviceLocation{3, 12}));
  EXPECT_EQ(options->argument, "a.bin");
  EXPECT_TRUE(options->json);
  EXPECT_TRUE(options->quiet);
  EXPECT_EQ(cli::FormatLocation({3, 12}), "003:012");
}

// What the options that scripts and hands type come to: short forms, `--`,
// a command's own help, and options that only some commands take.
struct OptionsCase {
  std::vector<std::string> arguments;
  bool accepted;
  CommandKind command;
  // Set only when help is asked for a named command, by `help write` or by `-h` after a command.
  std::optional<CommandKind> helpTopic;
  // The positional argument after options; after `--` even a leading dash is taken as it stands.
  std::optional<std::string> argument;
};

TEST(CliOptionsTest, ShortFormsEndOfOptionsAndHelpTopics) {
  const OptionsCase cases[] = {
      {{"-d", "1:4", "-qv", "list"}, true, CommandKind::kList, {}, {}},
      {{"-d001:004", "restart"}, true, CommandKind::kRestart, {}, {}},
      {{"-V"}, true, CommandKind::kVersion, {}, {}},
      {{"-h"}, true, CommandKind::kHelp, {}, {}},
      {{"help", "write"}, true, CommandKind::kHelp, CommandKind::kWrite, {}},
      {{"backup", "-h"}, true, CommandKind::kHelp, CommandKind::kBackup, {}},
      {{"help"}, true, CommandKind::kHelp, {}, {}},
      {{"help", "flash"}, false, CommandKind::kHelp, {}, {}},
      {{"write", "--", "-odd.bin"}, true, CommandKind::kWrite, {}, "-odd.bin"},
      {{"backup", "-"}, true, CommandKind::kBackup, {}, "-"},
      {{"--", "--json"}, false, CommandKind::kHelp, {}, {}},
      {{"backup", "--force", "b.bin"}, true, CommandKind::kBackup, {}, "b.bin"},
      {{"write", "--force", "a.bin"}, false, CommandKind::kHelp, {}, {}},
      {{"write", "--no-restart", "--allow-older", "--allow-reinstall", "a.bin"},
       true,
       CommandKind::kWrite,
       {},
       "a.bin"},
      {{"verify", "--no-restart", "a.bin"}, false, CommandKind::kHelp, {}, {}},
      {{"-x", "list"}, false, CommandKind::kHelp, {}, {}},
      {{"list", "-d"}, false, CommandKind::kHelp, {}, {}},
  };
  for (const OptionsCase& c : cases) {
    std::string error;
    const auto options = cli::ParseCliOptions(c.arguments, error);
    const std::string name = ::testing::PrintToString(c.arguments);
    // `ASSERT` stops at the first acceptance mismatch and prints the error text with it.
    ASSERT_EQ(options.has_value(), c.accepted) << name << ": " << error;
    // Refused cases check nothing further.
    if (!options) continue;
    EXPECT_EQ(options->command, c.command) << name;
    EXPECT_EQ(options->helpTopic, c.helpTopic) << name;
    EXPECT_EQ(options->argument, c.argument) << name;
  }
}

TEST(CliOptionsTest, RefusalStillKnowsTheOutputIsJson) {
  cli::CliOptions options;
  std::string error;
  // This overload fills the given options: `json` is set even though parsing fails, and the error
  // names the command.
  EXPECT_FALSE(cli::ParseCliOptions({"write", "--json"}, options, error));
  EXPECT_TRUE(options.json);
  EXPECT_THAT(error, HasSubstr("write"));
}

// Time moves only when the test sets `now` or something sleeps, so rates and times left come out
// exact.
class StepClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override { now += ms; }
  std::uint64_t NowMs() const override { return now; }
  std::uint64_t now = 0;
};

class ProgressTest : public ::testing::Test {
 protected:
  std::ostringstream out;
  std::ostringstream err;
  // Progress goes to `err`, keeping `out` free for results.
  cli::Console console{out, err};
  StepClock clock;
};

TEST_F(ProgressTest, TerminalBarShowsBytesPercentageAndTimeLeft) {
  // `true` selects the terminal form, redrawn with a carriage return and cleared to line end;
  // `false` gives one line per report.
  cli::ProgressRenderer progress(console, clock, true);
  progress.Expect(1000, 400, false);
  clock.now = 0;
  progress.SetPosition(100);
  clock.now = 2000;
  progress.SetPosition(500);

  // At 50% the 30-character bar holds 15 `#` and 15 `-`.
  EXPECT_THAT(err.str(), HasSubstr("\rWriting   [###############---------------] 500/1000 bytes  "
                                   "50%  2 s left\x1b[K"));
  console.Out("done");
  // Writing to the console after a bar first closes the bar's line with a newline.
  EXPECT_THAT(err.str(), ::testing::EndsWith("\n"));
}

TEST_F(ProgressTest, TheFillAfterAFailureIsNotProgress) {
  cli::ProgressRenderer progress(console, clock, false);
  progress.Expect(1000, 100, false);
  for (std::uint32_t at = 100; at <= 300; at += 100) progress.SetPosition(at);
  // Neither this jump to 1000 nor the drop to 0 below adds a line; the expected output stops at
  // 30%.
  progress.SetPosition(1000);  // the loop ended early; the bar is filled
  progress.SetPosition(0);

  EXPECT_EQ(err.str(),
            "Writing: 10% (100 of 1000 bytes)\nWriting: 20% (200 of 1000 bytes)\n"
            "Writing: 30% (300 of 1000 bytes)\n");
}

TEST_F(ProgressTest, VerifyRunsOverTheUpperHalf) {
  cli::ProgressRenderer progress(console, clock, false);
  progress.Expect(1000, 500, true);
  // With the verify flag, positions 1000 to 2000 are shown as 0 to 1000 bytes, so 1500 reads as
  // 500 of 1000.
  progress.SetPosition(1000);
  progress.SetPosition(1500);
  progress.SetPosition(2000);

  EXPECT_EQ(err.str(),
            "Verifying: 50% (500 of 1000 bytes)\nVerifying: 100% (1000 of 1000 bytes)\n");
}

TEST(JsonTextTest, EscapesWhatJsonMust) {
  EXPECT_EQ(cli::JsonString("a\"b\\c\r\nd\x01"), "\"a\\\"b\\\\c\\r\\nd\\u0001\"");
  // Members keep their insertion order, with no spaces around separators.
  EXPECT_EQ(cli::JsonObject().Add("n", std::int64_t{-2}).Add("b", false).AddNull("z").Text(),
            "{\"n\":-2,\"b\":false,\"z\":null}");
}

}  // namespace
}  // namespace vexo::test
