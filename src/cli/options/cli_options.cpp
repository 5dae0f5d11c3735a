/*
 * Turns the command-line words into a CliOptions and supplies the help texts. A Reader makes one
 * pass over the arguments. It writes flags and values straight into the caller's CliOptions, takes
 * the first non-option word as the command and the later ones as operands, and records each
 * command-only option it saw. ParseCliOptions then checks the result against the command table.
 * The help command, --help and --version come first, in that order; after them come which options
 * go with which command, operand counts and the combinations of --all, --device and backup's "-".
 * --json is found before reading starts, so a refusal can still be reported as JSON.
 */
#include "cli/options/cli_options.h"

#include <charconv>
#include <cstdio>

namespace vexo::cli {
namespace {

// One command: the word that selects it, its kind, the least and most operands it takes (both
// inclusive), its line in the usage text and the body of its own help.
struct CommandEntry {
  const char* name;
  CommandKind kind;
  std::size_t minArguments;
  std::size_t maxArguments;
  const char* synopsis;
  const char* help;
};

// UsageText lists the synopses in this order. help is last, which EntryOf falls back to. kVersion
// is the one kind with no entry here.
constexpr CommandEntry kCommands[] = {
    {"list", CommandKind::kList, 0, 0, "list [-d DEVICE]",
     "Lists the attached VEXO devices: BUS:ADDR, port path and serial number (any of them\n"
     "names the device for --device), kind, flash layout, firmware. A device that another\n"
     "updater holds is shown as busy, one that does not answer as not answering.\n"
     "With --device, lists that device only. A device's state never makes list fail:\n"
     "status 0 whenever it listed, 3 only when no device is attached or the one asked\n"
     "for is not (or has gone).\n"},
    {"images", CommandKind::kImages, 0, 1, "images [FOLDER | FILE]",
     "Lists the images of FOLDER (default: the program's own folder) that fit the attached\n"
     "device, or the default layout when no device is attached. Given a FILE, describes it\n"
     "as info FILE does.\n"},
    {"info", CommandKind::kInfo, 1, 1, "info FILE",
     "Describes an image file without a device: its size, the flash layouts it fits, its\n"
     "firmware version and variant as the updater reads them, and its SHA-256.\n"},
    {"write", CommandKind::kWrite, 1, 1,
     "write [--all] [--no-restart] [--allow-older] [--allow-reinstall] [--skip-current]\n"
     "                    [--sha256 HEX] IMAGE",
     "Writes IMAGE to the device, reads every page back, verifies the flash, then restarts\n"
     "the device into its new firmware and waits (within a limit) for it to come back.\n"
     "  --no-restart       leave the device as the write left it (a jig power-cycles it);\n"
     "                     a block device still restarts once within the write, to be checked\n"
     "  --allow-older      write an image older than the device's firmware\n"
     "  --allow-reinstall  write an image of the same version as the device's firmware\n"
     "  --skip-current     a device that already runs the image's version is done (\"up to\n"
     "                     date\", status 0) and is not written; for re-running a rack\n"
     "  --sha256 HEX       the image file's expected SHA-256; another file is refused\n"
     "                     (status 2) before anything is sent\n"
     "  -a, --all          every attached device at once; a device the image does not fit\n"
     "                     is told and left alone\n"},
    {"verify", CommandKind::kVerify, 1, 1, "verify [--all] [--sha256 HEX] IMAGE",
     "Compares the device's flash with IMAGE; the flash is not changed.\n"
     "  --sha256 HEX       the image file's expected SHA-256; another file is refused\n"
     "                     (status 2) before anything is sent\n"},
    {"backup", CommandKind::kBackup, 0, 1, "backup [--force] [FILE | -]  |  backup --all [FOLDER]",
     "Reads the flash into a backup file: FILE, or fw_backup_M_m_p-V.bin in the current\n"
     "folder, or standard output for -. Only a regular file is ever written; an existing\n"
     "one only with --force, and a read-only one never.\n"
     "  -f, --force        replace an existing regular file (never a link), keeping its\n"
     "                     mode; with -, write to standard output even when it is a terminal\n"
     "  -a, --all          every attached device, each into a file of its own in FOLDER\n"
     "                     (default: the current folder), named fw_backup_M_m_p-V-DEVICE.bin,\n"
     "                     DEVICE being the port path, else the serial, else BUS-ADDR\n"},
    {"restart", CommandKind::kRestart, 0, 0, "restart [--all]",
     "Restarts the device into its firmware and waits (within a limit) for it to come back.\n"},
    {"wait", CommandKind::kWait, 0, 0, "wait [--count N] [--timeout S]",
     "Waits until N devices (default 1) are attached and identified, as list identifies\n"
     "them, and lists them; a jig plugs them in one after another. Status 3 when they are\n"
     "not there within S seconds (default 30; at most 86400): it never waits forever.\n"
     "  --count N          the devices to wait for, 1 or more\n"
     "  --timeout S        the time limit in seconds; 0 looks once\n"},
    {"history", CommandKind::kHistory, 0, 0, "history [-d SELECTOR] [--last N] | history --clear",
     "Shows the update history of this user, newest last: every write, verify, backup and\n"
     "restart that the updater ran, by the window or by this tool.\n"
     "  -d, --device SELECTOR  the records of one device: its BUS:ADDR, port path or serial\n"
     "  --last N               the newest N records only\n"
     "  --clear                empties the history; its records are kept in\n"
     "                         history.jsonl.cleared beside it until the next --clear\n"},
    {"help", CommandKind::kHelp, 0, 1, "help [COMMAND]", "Shows the help, or a command's.\n"},
};

// Options that only some commands take.
struct CommandOption {
  const char* name;
  // Points to the bool that the option sets. It is null for the options that take a value;
  // Reader::Value reads those, and the flag loop in LongOption skips them.
  bool CliOptions::*flag;
  // The only command the option may go with; ParseCliOptions refuses it with any other.
  CommandKind command;
};

// Used twice. LongOption sets the flags from it, and after reading, each name in
// Reader::commandOptions is looked up here to check it against the command.
constexpr CommandOption kCommandOptions[] = {
    {"--force", &CliOptions::force, CommandKind::kBackup},
    {"--no-restart", &CliOptions::noRestart, CommandKind::kWrite},
    {"--allow-older", &CliOptions::allowOlder, CommandKind::kWrite},
    {"--allow-reinstall", &CliOptions::allowReinstall, CommandKind::kWrite},
    {"--skip-current", &CliOptions::skipCurrent, CommandKind::kWrite},
    {"--clear", &CliOptions::clearHistory, CommandKind::kHistory},
    {"--count", nullptr, CommandKind::kWait},  // with a value (Reader::Value)
    {"--timeout", nullptr, CommandKind::kWait},
};

// Accepts only a whole unsigned decimal that fits in 32 bits and fills the text: "7" gives 7,
// while "", "-1", "+1", "3x" and "4294967296" give nothing.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Exact, case-sensitive match on the word; null when no command has it, which Read reports as an
// unknown command.
const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

const CommandEntry& EntryOf(CommandKind kind) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.kind == kind) return entry;
  }
  // Reached for kVersion, which has no entry; it gets help's entry, the table's last.
  return kCommands[std::size(kCommands) - 1];
}

// Reads the options and operands, in any order; `--` ends the options.
class Reader {
 public:
  // Keeps references to the arguments, the caller's options and the error string, so all three
  // must outlive the Reader. Options are written into the caller's struct as they are read.
  Reader(const std::vector<CliArgument>& arguments, CliOptions& options, std::string& error)
      : arguments_(arguments), options_(options), error_(error) {}

  bool Read();

  // Set by the first non-option word. Any later word becomes an operand, even one that names a
  // command.
  const CommandEntry* command = nullptr;
  std::vector<const CliArgument*> operands;
  // Holds long names only, so -f is recorded as "--force".
  std::vector<const char*> commandOptions;  // given, to be checked against the command
  // ParseCliOptions gives these precedence over the command: the help command first, then help,
  // then version.
  bool help = false;
  bool version = false;

 private:
  bool LongOption(const std::string& argument, std::size_t& at);
  bool ShortOptions(const std::string& argument, std::size_t& at);
  bool Device(const std::string& value);
  // --count N, --timeout S: `at` moves past a separate value.
  bool Value(const std::string& argument, std::size_t& at);
  bool Last(const std::string& value);
  bool Sha256(const std::string& value);
  // Stores the message and returns false, so callers can write `return Fail(...)`.
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  const std::vector<CliArgument>& arguments_;
  CliOptions& options_;
  std::string& error_;
};

// `at` is passed by reference, so an option that takes the next argument as its value moves the
// loop past it. The first error stops reading; options set before it stay in place.
bool Reader::Read() {
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments_.size(); ++at) {
    const std::string& argument = arguments_[at].text;
    // After "--", every argument is a command word or operand, even "-x" or a second "--".
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.starts_with("--")) {
      if (!LongOption(argument, at)) return false;
    } else if (!optionsEnded && argument.starts_with("-") && argument.size() > 1) {
      if (!ShortOptions(argument, at)) return false;
    } else if (command == nullptr) {
      command = FindCommand(argument);
      if (command == nullptr) return Fail("unknown command \"" + argument + "\"");
    } else {
      operands.push_back(&arguments_[at]);
    }
  }
  return true;
}

// Simple flags fall through to the final return true; each option that takes a value returns its
// helper's result.
bool Reader::LongOption(const std::string& argument, std::size_t& at) {
  if (argument == "--help") {
    help = true;
  } else if (argument == "--version") {
    version = true;
  } else if (argument == "--json") {
    options_.json = true;
  } else if (argument == "--quiet") {
    options_.quiet = true;
  } else if (argument == "--verbose") {
    options_.verbose = true;
  } else if (argument == "--all") {
    options_.all = true;
  } else if (argument == "--device") {
    // The next argument is taken whatever it looks like, and `at` is advanced past it.
    if (at + 1 >= arguments_.size())
      return Fail("--device needs a device (BUS:ADDR, port or serial)");
    return Device(arguments_[++at].text);
  } else if (argument.starts_with("--device=")) {
    // "--device=" is 9 characters, so the value starts at index 9; an empty value is refused by
    // Device.
    return Device(argument.substr(9));
  } else if (argument.starts_with("--count") || argument.starts_with("--timeout")) {
    return Value(argument, at);
  } else if (argument == "--sha256" || argument.starts_with("--sha256=")) {
    std::string value;
    // "--sha256" itself is 8 characters, so anything longer is the "--sha256=" form and its value
    // starts at index 9. "--sha256=" with nothing after it gives an empty value, which Sha256
    // refuses.
    if (argument.size() > 8) {
      value = argument.substr(9);
    } else if (at + 1 < arguments_.size()) {
      value = arguments_[++at].text;
    } else {
      return Fail("--sha256 needs the image's SHA-256 (64 hexadecimal digits)");
    }
    return Sha256(value);
  } else if (argument == "--last") {
    if (at + 1 >= arguments_.size()) return Fail("--last needs N");
    return Last(arguments_[++at].text);
  } else if (argument.starts_with("--last=")) {
    // "--last=" is 7 characters, so its value starts at index 7.
    return Last(argument.substr(7));
  } else {
    // Any other long option must match a flag entry exactly. "--force=1" is unknown, and the value
    // entries never match here because --count and --timeout were taken above.
    for (const CommandOption& option : kCommandOptions) {
      if (argument == option.name && option.flag != nullptr) {
        options_.*option.flag = true;
        // Recorded because the command may come later on the line; the check against it waits
        // until reading is done.
        commandOptions.push_back(option.name);
        return true;
      }
    }
    return Fail("unknown option " + argument);
  }
  return true;
}

// -q, -v, -h, -V, -a, -f may be joined ("-qv"); -d takes the rest of the argument or
// the next one.
bool Reader::ShortOptions(const std::string& argument, std::size_t& at) {
  // Each letter after the dash is an option, so "-qv" sets quiet and then verbose.
  for (std::size_t i = 1; i < argument.size(); ++i) {
    switch (argument[i]) {
      case 'q':
        options_.quiet = true;
        break;
      case 'v':
        options_.verbose = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case 'a':
        options_.all = true;
        break;
      case 'f':
        options_.force = true;
        // -f is the one joinable command-only flag. It is recorded under its long name so that the
        // command check treats -f and --force alike.
        commandOptions.push_back("--force");
        break;
      case 'd':
        // -d ends the group: "-qd001:004" takes "001:004" as the device and reads no further
        // letters. A bare "-d" takes the next argument.
        if (i + 1 < argument.size()) return Device(argument.substr(i + 1));
        if (at + 1 >= arguments_.size())
          return Fail("-d needs a device (BUS:ADDR, port or serial)");
        return Device(arguments_[++at].text);
      default:
        // An unknown letter stops at once: in "-qx", quiet is already set when x fails.
        return Fail("unknown option -" + std::string(1, argument[i]));
    }
  }
  return true;
}

bool Reader::Last(const std::string& value) {
  // Any 32-bit number passes, 0 included; a second --last replaces the first.
  options_.last = ParseNumber(value);
  if (!options_.last) return Fail("--last wants a number of records, not \"" + value + "\"");
  return true;
}

// 64 hexadecimal digits, in either case; kept in lower case.
bool Reader::Sha256(const std::string& value) {
  std::string digest;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      digest += c;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f' and leaves lower case unchanged: 'C'
      // (0x43) becomes 'c' (0x63).
      digest += static_cast<char>(c | 0x20);
    } else {
      // Any other character, such as a space or the x of a "0x" prefix, empties the digest so that
      // the length check below fails.
      digest.clear();
      break;
    }
  }
  // All-hex values that are shorter or longer than 64 digits fail here too.
  if (digest.size() != 64) {
    return Fail("--sha256 wants 64 hexadecimal digits (as sha256sum prints them), not \"" +
                value + "\"");
  }
  // A later --sha256 replaces an earlier one.
  options_.sha256 = digest;
  return true;
}

// A text of digits and colons is meant as BUS:ADDR and must be one; any
// other text names a port path or a serial number.
bool Reader::Device(const std::string& value) {
  // "1-2.3" has no colon, so it names a port or serial. "001:004" is digits and a colon, so it
  // must parse. "1:2:3" also looks like a location but fails, because its address part "2:3" is
  // not a number.
  const bool looksLikeLocation = value.find(':') != std::string::npos &&
                                 value.find_first_not_of("0123456789:") == std::string::npos;
  if (value.empty() || (looksLikeLocation && !ParseLocation(value))) {
    return Fail(
        "--device wants BUS:ADDR (for example 001:004), a port path (1-2.3) or a serial "
        "number, not \"" +
        value + "\"");
  }
  // Stored as typed and not normalised. Each --device adds one, and the same selector given twice
  // is stored twice.
  options_.devices.push_back(value);
  return true;
}

// Takes "--count=3" or "--count 3". The name is the text before any '=', so "--timeout=" with
// nothing after it reaches the number check and fails there.
bool Reader::Value(const std::string& argument, std::size_t& at) {
  const std::size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  const bool count = name == "--count";
  if (!count && name != "--timeout") return Fail("unknown option " + argument);
  std::string value;
  if (equals != std::string::npos) {
    value = argument.substr(equals + 1);
  } else if (at + 1 < arguments_.size()) {
    value = arguments_[++at].text;
  } else {
    return Fail(name + " needs a number");
  }
  const auto number = ParseNumber(value);
  // --count 0 is refused, while --timeout 0 (look once) is accepted.
  if (count && (!number || *number < 1)) {
    return Fail("--count wants a number of devices, 1 or more, not \"" + value + "\"");
  }
  if (!count && (!number || *number > kLongestWaitSeconds)) {
    return Fail("--timeout wants seconds, 0 to 86400, not \"" + value + "\"");
  }
  (count ? options_.waitCount : options_.waitSeconds) = *number;
  commandOptions.push_back(count ? "--count" : "--timeout");
  return true;
}

}  // namespace

CliArgument::CliArgument(std::string utf8) : text(std::move(utf8)), path(PathFromUtf8(text)) {}

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Two --device selectors count as several even when they are the same text.
bool RunsOnSeveral(const CliOptions& options) { return options.all || options.devices.size() > 1; }

const char* CommandName(CommandKind kind) {
  // kVersion has no table entry, so its name is given here instead of by EntryOf.
  return kind == CommandKind::kVersion ? "version" : EntryOf(kind).name;
}

// The command lines come from kCommands in table order; the options, exit statuses and streams
// text is fixed.
std::string UsageText() {
  std::string text =
      "usage: vexo-fwtool <command> [options] [--] [arguments]\n"
      "Updates the firmware of VEXO USB audio interfaces.\n"
      "\n"
      "commands:\n";
  for (const CommandEntry& entry : kCommands) {
    text += "  ";
    text += entry.synopsis;
    text += '\n';
  }
  text +=
      "\n"
      "options:\n"
      "  -d, --device DEVICE    the device to use when several are attached: its BUS:ADDR\n"
      "                         (001:004), or what stays when it restarts: its port path\n"
      "                         (1-2.3; on Windows HUB-PORT, 1-3) or serial number (see list);\n"
      "                         given more than once, the set of devices to work on at once\n"
      "  -a, --all              write, verify, backup, restart: every attached device at once\n"
      "      --json             the result as JSON on standard output\n"
      "  -q, --quiet            no progress and no informational lines; results still print\n"
      "  -v, --verbose          each request to the device on standard error\n"
      "  -h, --help             this help; `vexo-fwtool help COMMAND` for a command's\n"
      "  -V, --version          the tool's version\n"
      "  --                     ends the options\n"
      "\n"
      "exit status: 0 done; 1 the update, verify or backup failed, or standard output could\n"
      "not be written; 2 bad usage, a bad image file or target, or an image the device must\n"
      "not take; 3 no device, not the device asked for, a device that does not answer, or\n"
      "fewer devices than `wait` waited for; 4 the device is busy; 5 no permission to open\n"
      "the device; 6 interrupted; 7 a wait for a restarted device to come back, or to be\n"
      "unplugged and plugged in, ran out.\n"
      "On several devices: 0 when every device succeeded, otherwise the most severe of their\n"
      "statuses, in this order: 6, 1, 7, 3, 4, 5, 2 (a device the image does not fit counts only\n"
      "when no device fits it).\n"
      "\n"
      "streams: standard output carries the command's result only: the lines of list, images,\n"
      "info, wait and history, what a write wrote, where a backup went or a restarted device\n"
      "came back, the summary of several devices (under --json: JSON alone). Standard error\n"
      "carries the rest: progress, the updater's messages and questions with the tool's\n"
      "answers, what the tool does or waits for, warnings and errors.\n";
  return text;
}

std::string CommandHelpText(CommandKind kind) {
  const CommandEntry& entry = EntryOf(kind);
  // For a kind with no entry (kVersion), EntryOf gives help's entry, so the result is help's own
  // text.
  return std::string("usage: vexo-fwtool ") + entry.synopsis + " [options]\n" + entry.help +
         "See `vexo-fwtool help` for the options of every command and the exit statuses.\n";
}

std::string FormatLocation(const DeviceLocation& location) {
  char text[32];
  std::snprintf(text, sizeof text, "%03u:%03u", location.bus, location.address);
  return text;
}

std::optional<DeviceLocation> ParseLocation(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto bus = ParseNumber(text.substr(0, colon));
  auto address = ParseNumber(text.substr(colon + 1));
  if (!bus || !address) return std::nullopt;
  return DeviceLocation{*bus, *address};
}

bool ParseCliOptions(const std::vector<CliArgument>& arguments, CliOptions& options,
                     std::string& error) {
  // Sets json before anything can fail and stops at "--", so that a refusal from any later step
  // can still be told as JSON.
  for (const CliArgument& argument : arguments) {
    if (argument.text == "--") break;
    if (argument.text == "--json") options.json = true;
  }
  Reader reader(arguments, options, error);
  if (!reader.Read()) return false;
  const CommandEntry* command = reader.command;
  // Once Read succeeds, the help command skips every check below: "help write --last 3" shows
  // write's help.
  if (command != nullptr && command->kind == CommandKind::kHelp) {
    // help [COMMAND]
    if (reader.operands.size() > 1) {
      error = "help takes one command";
      return false;
    }
    options.command = CommandKind::kHelp;
    if (!reader.operands.empty()) {
      const CommandEntry* topic = FindCommand(reader.operands.front()->text);
      if (topic == nullptr) {
        error = "no help for \"" + reader.operands.front()->text + "\": not a command";
        return false;
      }
      // "help help" leaves helpTopic empty and so gives the whole help.
      if (topic->kind != CommandKind::kHelp) options.helpTopic = topic->kind;
    }
    return true;
  }
  // --help without a command gives the whole help and with one gives that command's; operands and
  // the fit of options are not checked.
  if (reader.help) {
    options.command = CommandKind::kHelp;
    if (command != nullptr) options.helpTopic = command->kind;
    return true;
  }
  // Checked after help, so "-h -V" shows the help.
  if (reader.version) {
    options.command = CommandKind::kVersion;
    return true;
  }
  if (command == nullptr) {
    error = "no command given";
    return false;
  }
  options.command = command->kind;
  if (options.last && command->kind != CommandKind::kHistory) {
    error = "--last applies to history only";
    return false;
  }
  if (options.sha256 && command->kind != CommandKind::kWrite &&
      command->kind != CommandKind::kVerify) {
    error = "--sha256 applies to write and verify only";
    return false;
  }
  // kCommandOptions already ties --clear to history; this also refuses --clear together with a
  // device selector or --last.
  if (options.clearHistory && (options.last || !options.devices.empty() || options.all)) {
    error = "history --clear empties the whole history; it takes no --last or --device";
    return false;
  }
  // Each command-only option must belong to the command: "backup --no-restart" fails with
  // "--no-restart applies to write only".
  for (const char* name : reader.commandOptions) {
    for (const CommandOption& option : kCommandOptions) {
      if (std::string_view(name) == option.name && option.command != command->kind) {
        error = std::string(name) + " applies to " + CommandName(option.command) + " only";
        return false;
      }
    }
  }
  // Both limits are inclusive: info needs exactly one operand, and list takes none.
  if (reader.operands.size() < command->minArguments ||
      reader.operands.size() > command->maxArguments) {
    error = std::string("wrong number of arguments for ") + command->name +
            " (usage: vexo-fwtool " + command->synopsis + ")";
    return false;
  }
  // Only the first operand is kept, and the table allows at most one for every command.
  if (!reader.operands.empty()) {
    options.argument = reader.operands.front()->text;
    options.argumentPath = reader.operands.front()->path;
  }
  // Runs after the operand check, so a wrong operand count is reported first.
  if (options.all && !options.devices.empty()) {
    error = "--all and --device together: give either every device or the ones to use";
    return false;
  }
  // These commands work on one device at most, so --all or a second --device is refused.
  if (RunsOnSeveral(options) &&
      (options.command == CommandKind::kList || options.command == CommandKind::kImages ||
       options.command == CommandKind::kInfo ||
       options.command == CommandKind::kHistory || options.command == CommandKind::kWait)) {
    error = std::string(command->name) + " takes one device at most" +
            (options.all ? std::string(" (it lists every device without --all)") : std::string());
    return false;
  }
  if (RunsOnSeveral(options) && options.command == CommandKind::kBackup &&
      options.argument == "-") {
    error = "backup - writes one backup to standard output; several devices need a FOLDER";
    return false;
  }
  // Standard output carries either the backup or the JSON, not both.
  if (options.command == CommandKind::kBackup && options.json && options.argument == "-") {
    error = "backup - writes the backup to standard output, which --json needs for itself";
    return false;
  }
  return true;
}

// Each string becomes a CliArgument whose path is built from its own bytes as UTF-8. On failure
// the partly filled options are dropped, and only error says why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
  CliOptions options;
  if (!ParseCliOptions(std::vector<CliArgument>(arguments.begin(), arguments.end()), options,
                       error)) {
    return std::nullopt;
  }
  return options;
}

}  // namespace vexo::cli
