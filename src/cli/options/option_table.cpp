/*
 * A fixed table of every option, each with its long name, letter, value name, the commands it is
 * limited to and an apply function that checks the value and stores it in CliOptions or in the
 * reading's help and version flags. The reader finds entries by long form or by letter, and the
 * help by name; each search walks the table in order and returns the first match. OptionLabel and
 * OptionLine format entries into help lines at a given column.
 */
#include "cli/options/option_table.h"

#include <algorithm>

namespace vexo::cli {
namespace {

// A text of digits and colons is meant as BUS:ADDR and must be one; any
// other text names a port path or a serial number.
bool Device(OptionReading& reading, const std::string& value) {
  // "001:004" counts as a location, while "1-2.3" (it holds '-') and "12345" (it has no colon) are
  // kept as a port path or a serial number.
  const bool looksLikeLocation = value.find(':') != std::string::npos &&
                                 value.find_first_not_of("0123456789:") == std::string::npos;
  if (value.empty() || (looksLikeLocation && !ParseLocation(value))) {
    return reading.Fail(
        "--device wants BUS:ADDR (for example 001:004), a port path (1-2.3) or a serial "
        "number, not \"" +
        value + "\"");
  }
  // Each --device adds one entry; a device given twice is kept twice.
  reading.options.devices.push_back(value);
  return true;
}

bool Last(OptionReading& reading, const std::string& value) {
  // The parsed value is stored first, so a failure leaves `last` empty; "--last 0" is accepted.
  reading.options.last = ParseDecimal(value);
  if (!reading.options.last) {
    return reading.Fail("--last wants a number of records, not \"" + value + "\"");
  }
  return true;
}

// 64 hexadecimal digits, in either case; kept in lower case.
bool Sha256(OptionReading& reading, const std::string& value) {
  std::string digest;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      digest += c;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Setting bit 0x20 lowers an ASCII letter: 'A' (0x41) becomes 'a' (0x61).
      digest += static_cast<char>(c | 0x20);
    } else {
      // Any other character empties the digest, so the size check refuses it, as it refuses 63
      // digits.
      digest.clear();
      break;
    }
  }
  if (digest.size() != 64) {
    return reading.Fail("--sha256 wants 64 hexadecimal digits (as sha256sum prints them), not \"" +
                        value + "\"");
  }
  reading.options.sha256 = digest;
  return true;
}

bool Count(OptionReading& reading, const std::string& value) {
  const auto number = ParseDecimal(value);
  // 0 is refused, so waitCount is never below 1.
  if (!number || *number < 1) {
    return reading.Fail("--count wants a number of devices, 1 or more, not \"" + value + "\"");
  }
  reading.options.waitCount = *number;
  return true;
}

bool Timeout(OptionReading& reading, const std::string& value) {
  const auto number = ParseDecimal(value);
  // 0 is accepted; kLongestWaitSeconds is the upper bound, inclusive.
  if (!number || *number > kLongestWaitSeconds) {
    return reading.Fail("--timeout wants seconds, 0 to 86400, not \"" + value + "\"");
  }
  reading.options.waitSeconds = *number;
  return true;
}

// An option without a value that sets one of the options.
template <bool CliOptions::*flag>
bool Set(OptionReading& reading, const std::string&) {
  // Each flag option uses its own instantiation for its member; the value is ignored.
  reading.options.*flag = true;
  return true;
}

bool Help(OptionReading& reading, const std::string&) {
  reading.help = true;
  return true;
}

bool Version(OptionReading& reading, const std::string&) {
  reading.version = true;
  return true;
}

constexpr CommandSet kWrite = CommandBit(CommandKind::kWrite);

// The order here is the help's order. Entries whose help is nullptr are left out of the usage.
// checkedFirst is true for --last and --sha256 only.
constexpr OptionSpec kOptions[] = {
    {"--device", 'd', "DEVICE", "a device (BUS:ADDR, port or serial)", 0, false, &Device,
     "the device to use when several are attached: its BUS:ADDR\n"
     "(001:004), or what stays when it restarts: its port path\n"
     "(1-2.3; on Windows HUB-PORT, 1-3) or serial number (see list);\n"
     "given more than once, the set of devices to work on at once"},
    {"--all", 'a', nullptr, nullptr, 0, false, &Set<&CliOptions::all>,
     "write, verify, backup, restart: every attached device at once"},
    {"--json", 0, nullptr, nullptr, 0, false, &Set<&CliOptions::json>,
     "the result as JSON on standard output"},
    {"--quiet", 'q', nullptr, nullptr, 0, false, &Set<&CliOptions::quiet>,
     "no progress and no informational lines; results still print"},
    {"--verbose", 'v', nullptr, nullptr, 0, false, &Set<&CliOptions::verbose>,
     "each request to the device on standard error"},
    {"--help", 'h', nullptr, nullptr, 0, false, &Help,
     "this help; `vexo-fwtool help COMMAND` for a command's"},
    {"--version", 'V', nullptr, nullptr, 0, false, &Version, "the tool's version"},
    {"--last", 0, "N", "N", CommandBit(CommandKind::kHistory), true, &Last, nullptr},
    {"--sha256", 0, "HEX", "the image's SHA-256 (64 hexadecimal digits)",
     kWrite | CommandBit(CommandKind::kVerify), true, &Sha256, nullptr},
    {"--force", 'f', nullptr, nullptr, CommandBit(CommandKind::kBackup), false,
     &Set<&CliOptions::force>, nullptr},
    {"--no-restart", 0, nullptr, nullptr, kWrite, false, &Set<&CliOptions::noRestart>, nullptr},
    {"--allow-older", 0, nullptr, nullptr, kWrite, false, &Set<&CliOptions::allowOlder>, nullptr},
    {"--allow-reinstall", 0, nullptr, nullptr, kWrite, false, &Set<&CliOptions::allowReinstall>,
     nullptr},
    {"--skip-current", 0, nullptr, nullptr, kWrite, false, &Set<&CliOptions::skipCurrent>,
     nullptr},
    {"--clear", 0, nullptr, nullptr, CommandBit(CommandKind::kHistory), false,
     &Set<&CliOptions::clearHistory>, nullptr},
    {"--count", 0, "N", "a number", CommandBit(CommandKind::kWait), false, &Count, nullptr},
    {"--timeout", 0, "S", "a number", CommandBit(CommandKind::kWait), false, &Timeout, nullptr},
};

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

// "--count" or, for an option with a value, "--count=2".
const OptionSpec* FindLongOption(std::string_view argument) {
  for (const OptionSpec& option : kOptions) {
    const std::string_view name = option.name;
    // "--count=2" matches --count through the second test, while "--countx" matches nothing.
    if (argument == name) return &option;
    if (option.valueName != nullptr && argument.starts_with(name) &&
        argument.substr(name.size()).starts_with('=')) {
      return &option;
    }
  }
  return nullptr;
}

const OptionSpec* FindShortOption(char letter) {
  for (const OptionSpec& option : kOptions) {
    // The letter test keeps a '\0' from matching options that have no short form.
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

const OptionSpec& OptionNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [name](const OptionSpec& option) { return name == option.name; });
  // A name not in the table yields the first entry, --device.
  return found != std::end(kOptions) ? *found : kOptions[0];
}

std::string OptionLabel(const OptionSpec& option, const char* valueName) {
  std::string label;
  // --device gives "-d, --device DEVICE", and --count gives "--count N".
  if (option.letter != 0) label = std::string("-") + option.letter + ", ";
  label += option.name;
  if (valueName == nullptr) valueName = option.valueName;
  if (valueName != nullptr) label += std::string(" ") + valueName;
  return label;
}

std::string OptionLine(const std::string& label, std::string_view text, std::size_t column) {
  std::string line = "  " + label;
  // The label is padded to `column`, with at least two spaces after it: "  -d, --device DEVICE"
  // (21 characters) is padded to 25.
  line.resize(std::max(column, line.size() + 2), ' ');
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // Each further line of the text starts with `column` spaces, so it lines up under the first.
    if (start > 0) line += std::string(column, ' ');
    line.append(text.substr(start, end - start));
    line += '\n';
    // A text that ends in '\n' adds no empty line, and an empty text leaves the padded label
    // without a line end.
    start = end + 1;
  }
  return line;
}

}  // namespace vexo::cli
