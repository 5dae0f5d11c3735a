/*
 * Turns the tool's argument words into CliOptions, and formats and parses BUS:ADDR device
 * locations. Options are recognised wherever they stand; the first other word must name a command
 * from the fixed table, and any later words are operands counted against that command's bounds.
 * --help wins over --version, and both skip the command checks. The first failure fills `error`
 * and ends parsing.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <cstdio>

namespace vexo::cli {
namespace {

// One command's name, its kind and the inclusive range of operands it takes.
struct CommandEntry {
  const char* name;
  CommandKind kind;
  std::size_t minArguments;
  std::size_t maxArguments;
};

constexpr CommandEntry kCommands[] = {
    {"list", CommandKind::kList, 0, 0},       {"images", CommandKind::kImages, 0, 1},
    {"write", CommandKind::kWrite, 1, 1},     {"verify", CommandKind::kVerify, 1, 1},
    {"backup", CommandKind::kBackup, 0, 1},   {"restart", CommandKind::kRestart, 0, 0},
    {"help", CommandKind::kHelp, 0, 0},
};

// from_chars into an unsigned type takes no sign or spaces, and an overflowing value fails it; the
// end check refuses trailing text, so "004" gives 4 but "4x" gives nothing.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& entry : kCommands) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* const kUsageText =
    "usage: vexo-fwtool <command> [options]\n"
    "Updates the firmware of VEXO USB audio interfaces.\n"
    "\n"
    "commands:\n"
    "  list            the attached VEXO devices: location, kind, flash layout, firmware\n"
    "  images [FOLDER] the images of FOLDER (default: the program's own) that fit the device\n"
    "  write IMAGE     writes IMAGE to the device, reads every page back, verifies\n"
    "  verify IMAGE    compares the device's flash with IMAGE\n"
    "  backup [FILE]   reads the flash into a backup file (default: fw_backup_M_m_p-V.bin\n"
    "                  in the current folder)\n"
    "  restart         restarts the device into its firmware\n"
    "\n"
    "options:\n"
    "  --device BUS:ADDR  the device to use when several are attached (see list)\n"
    "  --json             the result as one JSON object on standard output\n"
    "  --quiet            no progress and no informational lines\n"
    "  --help, --version\n"
    "\n"
    "exit status: 0 done; 1 the update, verify or backup failed; 2 bad usage or a bad\n"
    "image file; 3 no device, or not the device asked for; 4 the device is busy;\n"
    "5 no permission to open the device.\n";

std::string FormatLocation(const DeviceLocation& location) {
  char text[32];
  // %03u pads to at least three digits but keeps wider numbers whole: bus 1, address 1234 gives
  // "001:1234".
  std::snprintf(text, sizeof text, "%03u:%03u", location.bus, location.address);
  return text;
}

std::optional<DeviceLocation> ParseLocation(std::string_view text) {
  // Splits at the first colon, so "1:2:3" fails: "2:3" is not a number.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto bus = ParseNumber(text.substr(0, colon));
  auto address = ParseNumber(text.substr(colon + 1));
  if (!bus || !address) return std::nullopt;
  return DeviceLocation{*bus, *address};
}

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
  CliOptions options;
  const CommandEntry* command = nullptr;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--quiet" || argument == "-q") {
      options.quiet = true;
    } else if (argument == "--device" || argument.starts_with("--device=")) {
      std::string value;
      if (argument == "--device") {
        if (at + 1 >= arguments.size()) {
          error = "--device needs BUS:ADDR";
          return std::nullopt;
        }
        value = arguments[++at];
      } else {
        // 9 is the length of "--device="; an empty value after it fails ParseLocation below.
        value = argument.substr(9);
      }
      options.device = ParseLocation(value);
      if (!options.device) {
        error = "--device wants BUS:ADDR (for example 001:004), not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (argument.starts_with("-") && argument.size() > 1) {
      error = "unknown option " + argument;
      return std::nullopt;
    } else if (command == nullptr) {
      // Only the first non-option word is looked up as the command; every later one is an operand.
      command = FindCommand(argument);
      if (command == nullptr) {
        error = "unknown command " + argument;
        return std::nullopt;
      }
    } else {
      operands.push_back(argument);
    }
  }
  // Help leaves the command at kHelp and skips the missing-command and operand checks, but errors
  // already met above still win.
  if (help) return options;
  if (version) {
    options.command = CommandKind::kVersion;
    return options;
  }
  if (command == nullptr) {
    error = "no command given";
    return std::nullopt;
  }
  // For example, "write" with no IMAGE has 0 operands against a minimum of 1 and is refused.
  if (operands.size() < command->minArguments || operands.size() > command->maxArguments) {
    error = std::string("wrong number of arguments for ") + command->name;
    return std::nullopt;
  }
  options.command = command->kind;
  // The table allows at most one operand, so the front is the only one.
  if (!operands.empty()) options.argument = operands.front();
  return options;
}

}  // namespace vexo::cli
