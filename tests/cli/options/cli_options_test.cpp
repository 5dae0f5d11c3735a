// The command line the tool reads: its commands and options, short forms,
// `--`, help topics, and refusals told as JSON.
#include <gmock/gmock.h>

#include <map>

#include "cli/options/cli_options.h"
#include "cli/options/command_syntax.h"
#include "cli/options/option_table.h"

namespace vexo::test {
namespace {

using cli::CommandKind;
using ::testing::HasSubstr;
using ::testing::Not;

// One command line and what the reader must make of it. `command` is compared only when the line
// is accepted; the kHelp in refused rows is never checked.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  bool accepted;
  CommandKind command;
};

// Among the rows: --device accepts the forms "1:4", "003:012", "1-4", "1-4.2" and "VX0001", but
// refuses "1:", an empty value, a missing value and "--device=". --all cannot be combined with -d,
// cannot take "-" with backup, and does not apply to list. list takes a single -d, while write
// takes several.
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
      {{"list", "--device", "1-4"}, true, CommandKind::kList},
      {{"list", "--device", "1:"}, false, CommandKind::kHelp},
      {{"list", "--device", ""}, false, CommandKind::kHelp},
      {{"write", "--all", "a.bin"}, true, CommandKind::kWrite},
      {{"write", "-d", "1:4", "-d", "1-2.3", "a.bin"}, true, CommandKind::kWrite},
      {{"backup", "--all"}, true, CommandKind::kBackup},
      {{"restart", "--all"}, true, CommandKind::kRestart},
      {{"write", "--all", "-d", "1:4", "a.bin"}, false, CommandKind::kHelp},
      {{"backup", "--all", "-"}, false, CommandKind::kHelp},
      {{"list", "--all"}, false, CommandKind::kHelp},
      {{"list", "-d", "1:4", "-d", "1:5"}, false, CommandKind::kHelp},
      {{"list", "--device", "1-4.2"}, true, CommandKind::kList},
      {{"list", "--device", "VX0001"}, true, CommandKind::kList},
      {{"list", "--device="}, false, CommandKind::kHelp},
  };
  for (const ArgumentsCase& c : cases) {
    std::string error;
    const auto options = cli::ParseCliOptions(c.arguments, error);
    // PrintToString names the row that failed.
    EXPECT_EQ(options.has_value(), c.accepted) << ::testing::PrintToString(c.arguments);
    if (options) {
      EXPECT_EQ(options->command, c.command) << ::testing::PrintToString(c.arguments);
    } else {
      // A refusal must always come with its reason.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(CliOptionsTest, DeviceAndOutputChoices) {
  std::string error;
  const auto options =
      cli::ParseCliOptions({"--json", "--quiet", "verify", "a.bin", "--device", "003:012"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->devices, std::vector<std::string>{"003:012"});
  // A single --device given means the command runs on one device only.
  EXPECT_FALSE(cli::RunsOnSeveral(*options));
  EXPECT_EQ(options->argument, "a.bin");
  EXPECT_TRUE(options->json);
  EXPECT_TRUE(options->quiet);
  // Each number is padded to three digits: {3, 12} becomes "003:012".
  EXPECT_EQ(cli::FormatLocation({3, 12}), "003:012");
}

// What the options that scripts and hands type come to: short forms, `--`,
// a command's own help, and options that only some commands take.
struct OptionsCase {
  std::vector<std::string> arguments;
  bool accepted;
  CommandKind command;
  // The command whose help was asked for, empty for the general help; `argument` is the positional
  // argument, empty when none was given.
  std::optional<CommandKind> helpTopic;
  std::optional<std::string> argument;
};

// Notable rows: "--" ends the options, so "-odd.bin" is the file. "-" is a valid backup argument.
// After "--", "--json" is read as a command name and refused. -f/--force is taken by backup only,
// --no-restart by write only. Short flags can be combined, as in -qv, and a short option's value
// can be attached, as in -d001:004.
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
      {{"backup", "-f", "b.bin"}, true, CommandKind::kBackup, {}, "b.bin"},
      {{"write", "-f", "a.bin"}, false, CommandKind::kHelp, {}, {}},  // -f is --force
      {{"-qa", "restart"}, true, CommandKind::kRestart, {}, {}},
      {{"-a", "-d", "1:4", "restart"}, false, CommandKind::kHelp, {}, {}},  // -a is --all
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
    // ASSERT rather than EXPECT: the checks below dereference `options`.
    ASSERT_EQ(options.has_value(), c.accepted) << name << ": " << error;
    if (!options) continue;
    EXPECT_EQ(options->command, c.command) << name;
    EXPECT_EQ(options->helpTopic, c.helpTopic) << name;
    EXPECT_EQ(options->argument, c.argument) << name;
  }
}

// This overload fills a given CliOptions and returns whether it was accepted.
TEST(CliOptionsTest, RefusalStillKnowsTheOutputIsJson) {
  cli::CliOptions options;
  std::string error;
  // write is missing its file, so the line is refused; --json was still read, so the refusal can
  // be told as JSON, and the error names the command.
  EXPECT_FALSE(cli::ParseCliOptions({"write", "--json"}, options, error));
  EXPECT_TRUE(options.json);
  EXPECT_THAT(error, HasSubstr("write"));
}

// The help and the reader are made from the same tables: an option that a
// command's help explains is one the reader takes for that command.
TEST(CliOptionsTest, EveryOptionACommandsHelpExplainsIsOneItTakes) {
  // A valid sample value for each option that takes one, so that the value itself is not what gets
  // refused. values.at throws for an option that is not listed here, which fails the test.
  const std::map<std::string, std::string> values = {
      {"--device", "1-1"},
      {"--sha256", std::string(64, 'a')},
      {"--count", "2"},
      {"--timeout", "5"},
      {"--last", "3"},
  };
  for (const cli::CommandSyntax& command : cli::CommandTable()) {
    for (const cli::CommandOptionHelp& help : command.options) {
      // OptionNamed looks the option up by the name the help uses, and ASSERT_STREQ checks that
      // the entry found is really that option.
      const cli::OptionSpec& option = cli::OptionNamed(help.name);
      ASSERT_STREQ(option.name, help.name) << command.name;
      // The command first, then the option, with its value if it has one.
      std::vector<std::string> arguments = {command.name, option.name};
      if (option.valueName != nullptr) arguments.push_back(values.at(option.name));
      std::string error;
      // The result is ignored: other refusals, such as a missing file argument, are expected here.
      // Only the two messages below must not appear.
      cli::ParseCliOptions(arguments, error);
      EXPECT_THAT(error, Not(HasSubstr("applies to"))) << command.name << " " << help.name;
      EXPECT_THAT(error, Not(HasSubstr("unknown option"))) << command.name << " " << help.name;
    }
  }
}

}  // namespace
}  // namespace vexo::test
