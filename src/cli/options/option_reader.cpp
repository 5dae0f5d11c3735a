// Reads the command line by the option and command tables, then checks
// what was read as a whole.
#include "cli/options/cli_options.h"
#include "cli/options/command_syntax.h"
#include "cli/options/option_table.h"

namespace vexo::cli {
namespace {

// Reads the options and operands, in any order; `--` ends the options.
class Reader {
 public:
  // The reader writes the options and any error through `reading`, and keeps only a reference to
  // `arguments`, so they must outlive it.
  Reader(const std::vector<CliArgument>& arguments, CliOptions& options, std::string& error)
      : reading{options, error}, arguments_(arguments) {}

  // Returns false at the first unknown command, unknown option or missing value, with the error
  // already set through reading.Fail.
  bool Read();

  OptionReading reading;
  // The first argument that is not an option names the command; it stays nullptr until one is
  // read.
  const CommandSyntax* command = nullptr;
  // These point into the argument vector, so they stay valid only while it lives.
  std::vector<const CliArgument*> operands;
  // The options given that some commands only take, in the order given,
  // to be checked against the command.
  std::vector<const OptionSpec*> commandOptions;

 private:
  // `at` is taken by reference so that an option whose value is the next argument can step past
  // that argument.
  bool LongOption(const std::string& argument, std::size_t& at);
  bool ShortOptions(const std::string& argument, std::size_t& at);
  bool Apply(const OptionSpec& option, const std::string& value);

  const std::vector<CliArgument>& arguments_;
};

bool Reader::Read() {
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments_.size(); ++at) {
    const std::string& argument = arguments_[at].text;
    // Only the first "--" ends the options; a later "--" is read as the command or as an operand.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.starts_with("--")) {
      if (!LongOption(argument, at)) return false;
    } else if (!optionsEnded && argument.starts_with("-") && argument.size() > 1) {
      if (!ShortOptions(argument, at)) return false;
    } else if (command == nullptr) {
      // In "-q write img", "write" is looked up here and "img" becomes an operand.
      command = FindCommand(argument);
      if (command == nullptr) return reading.Fail("unknown command \"" + argument + "\"");
    } else {
      operands.push_back(&arguments_[at]);
    }
  }
  return true;
}

// --name, --name VALUE or --name=VALUE.
bool Reader::LongOption(const std::string& argument, std::size_t& at) {
  const OptionSpec* option = FindLongOption(argument);
  if (option == nullptr) return reading.Fail("unknown option " + argument);
  // An option without a value gets an empty one; "--json=1" never reaches here, because
  // FindLongOption matches "--name=" only for options that take a value.
  if (option->valueName == nullptr) return Apply(*option, {});
  const std::size_t equals = argument.find('=');
  // "--device=1-2.3" gives the value "1-2.3".
  if (equals != std::string::npos) return Apply(*option, argument.substr(equals + 1));
  // "--last" as the final argument fails as "--last needs N".
  if (at + 1 >= arguments_.size()) {
    return reading.Fail(std::string(option->name) + " needs " + option->needs);
  }
  // The next argument is taken whole as the value, even when it starts with '-'.
  return Apply(*option, arguments_[++at].text);
}

// Letters may be joined ("-qv"); one that takes a value takes the rest of
// the argument ("-d1-1") or the next one.
bool Reader::ShortOptions(const std::string& argument, std::size_t& at) {
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const OptionSpec* option = FindShortOption(argument[i]);
    if (option == nullptr) return reading.Fail(std::string("unknown option -") + argument[i]);
    if (option->valueName == nullptr) {
      if (!Apply(*option, {})) return false;
      continue;
    }
    // In "-qd001:004", q is applied first, then d takes "001:004" and ends the letters.
    if (i + 1 < argument.size()) return Apply(*option, argument.substr(i + 1));
    if (at + 1 >= arguments_.size()) {
      return reading.Fail(std::string("-") + argument[i] + " needs " + option->needs);
    }
    return Apply(*option, arguments_[++at].text);
  }
  return true;
}

bool Reader::Apply(const OptionSpec& option, const std::string& value) {
  if (!option.apply(reading, value)) return false;
  // The option is recorded once for each time it is given; options with checkedFirst are left out
  // here because CheckOptions tests them by their values.
  if (option.commands != 0 && !option.checkedFirst) commandOptions.push_back(&option);
  return true;
}

// "write and verify".
std::string CommandsText(CommandSet commands) {
  std::string text;
  for (const CommandSyntax& command : CommandTable()) {
    if ((commands & CommandBit(command.kind)) == 0) continue;
    // The names follow CommandTable's order, so three bits give "a and b and c".
    text += (text.empty() ? "" : " and ") + std::string(command.name);
  }
  return text;
}

std::optional<std::string> WrongCommand(const OptionSpec& option, CommandKind command) {
  if ((option.commands & CommandBit(command)) != 0) return std::nullopt;
  // For example, "--last" with write gives "--last applies to history only".
  return std::string(option.name) + " applies to " + CommandsText(option.commands) + " only";
}

// help [COMMAND]
bool ReadHelp(const Reader& reader, CliOptions& options, std::string& error) {
  if (reader.operands.size() > 1) {
    error = "help takes one command";
    return false;
  }
  options.command = CommandKind::kHelp;
  if (reader.operands.empty()) return true;
  // "help help" passes this check but leaves helpTopic as it was.
  const CommandSyntax* topic = FindCommand(reader.operands.front()->text);
  if (topic == nullptr) {
    error = "no help for \"" + reader.operands.front()->text + "\": not a command";
    return false;
  }
  if (topic->kind != CommandKind::kHelp) options.helpTopic = topic->kind;
  return true;
}

// The options given, against the command: each where it applies, and
// together as they may be combined.
std::optional<std::string> CheckOptions(const Reader& reader, const CliOptions& options) {
  // Called only once a command has been read, so the pointer is not null here.
  const CommandSyntax& command = *reader.command;
  // --last and --sha256 are tested before the recorded options, so their message wins over one for
  // an option given earlier.
  if (options.last) {
    if (auto wrong = WrongCommand(OptionNamed("--last"), command.kind)) return wrong;
  }
  if (options.sha256) {
    if (auto wrong = WrongCommand(OptionNamed("--sha256"), command.kind)) return wrong;
  }
  if (options.clearHistory && (options.last || !options.devices.empty() || options.all)) {
    return "history --clear empties the whole history; it takes no --last or --device";
  }
  for (const OptionSpec* option : reader.commandOptions) {
    if (auto wrong = WrongCommand(*option, command.kind)) return wrong;
  }
  // The operand count must lie within the command's minimum and maximum, both inclusive.
  if (reader.operands.size() < command.minArguments ||
      reader.operands.size() > command.maxArguments) {
    return std::string("wrong number of arguments for ") + command.name +
           " (usage: vexo-fwtool " + command.synopsis + ")";
  }
  return std::nullopt;
}

std::optional<std::string> CheckDevices(const CommandSyntax& command, const CliOptions& options) {
  if (options.all && !options.devices.empty()) {
    return "--all and --device together: give either every device or the ones to use";
  }
  // These commands work on one device at most, so "--device A --device B" is refused for them.
  if (RunsOnSeveral(options) &&
      (options.command == CommandKind::kList || options.command == CommandKind::kImages ||
       options.command == CommandKind::kInfo || options.command == CommandKind::kHistory ||
       options.command == CommandKind::kWait)) {
    return std::string(command.name) + " takes one device at most" +
           (options.all ? std::string(" (it lists every device without --all)") : std::string());
  }
  if (RunsOnSeveral(options) && options.command == CommandKind::kBackup &&
      options.argument == "-") {
    return "backup - writes one backup to standard output; several devices need a FOLDER";
  }
  // Standard output carries either the backup or the JSON, not both.
  if (options.command == CommandKind::kBackup && options.json && options.argument == "-") {
    return "backup - writes the backup to standard output, which --json needs for itself";
  }
  return std::nullopt;
}

}  // namespace

// Either --all, or --device given two or more times.
bool RunsOnSeveral(const CliOptions& options) { return options.all || options.devices.size() > 1; }

bool ParseCliOptions(const std::vector<CliArgument>& arguments, CliOptions& options,
                     std::string& error) {
  // --json is found before the real reading, up to the first "--", so options.json is already set
  // when Read fails partway.
  for (const CliArgument& argument : arguments) {
    if (argument.text == "--") break;
    if (argument.text == "--json") options.json = true;
  }
  Reader reader(arguments, options, error);
  if (!reader.Read()) return false;
  const CommandSyntax* command = reader.command;
  // The help command comes before --help and --version.
  if (command != nullptr && command->kind == CommandKind::kHelp) {
    return ReadHelp(reader, options, error);
  }
  // --help wins over --version and over a missing command; given with a command, it asks for that
  // command's help.
  if (reader.reading.help) {
    options.command = CommandKind::kHelp;
    if (command != nullptr) options.helpTopic = command->kind;
    return true;
  }
  if (reader.reading.version) {
    options.command = CommandKind::kVersion;
    return true;
  }
  if (command == nullptr) {
    error = "no command given";
    return false;
  }
  // The command is set before the checks because CheckDevices reads options.command.
  options.command = command->kind;
  if (auto wrong = CheckOptions(reader, options)) {
    error = *wrong;
    return false;
  }
  // Only the first operand is kept; it is set before CheckDevices, which compares options.argument
  // with "-".
  if (!reader.operands.empty()) {
    options.argument = reader.operands.front()->text;
    options.argumentPath = reader.operands.front()->path;
  }
  if (auto wrong = CheckDevices(*command, options)) {
    error = *wrong;
    return false;
  }
  return true;
}

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
  CliOptions options;
  // Each CliArgument is built from its string.
  if (!ParseCliOptions(std::vector<CliArgument>(arguments.begin(), arguments.end()), options,
                       error)) {
    return std::nullopt;
  }
  return options;
}

}  // namespace vexo::cli
