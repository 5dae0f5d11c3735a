#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/cli_options.h"

namespace vexo::cli {

// What reading the command line has found so far, beside the options
// themselves: whether help or the version was asked for, and why the
// reading stopped.
struct OptionReading {
  CliOptions& options;
  std::string& error;
  bool help = false;
  bool version = false;

  bool Fail(std::string text) {
    error = std::move(text);
    return false;
  }
};

// The commands an option applies to, as bits (CommandBit); none: every one.
using CommandSet = std::uint32_t;
constexpr CommandSet CommandBit(CommandKind kind) { return 1u << static_cast<unsigned>(kind); }

// One option, as the reader reads it and as the help shows it.
struct OptionSpec {
  const char* name;       // "--device"
  char letter;            // 'd' for -d; 0 where there is no short form
  const char* valueName;  // "DEVICE"; nullptr for an option without a value
  // For an option with a value: what the refusal of a missing one says it
  // needs ("a number").
  const char* needs;
  CommandSet commands;  // where it applies; 0: every command
  // Told wrong for its command before the other options, not in the order
  // given.
  bool checkedFirst;
  // Takes the option (and its value: empty for an option without one).
  bool (*apply)(OptionReading& reading, const std::string& value);
  // Its line in the help's options, or nullptr: shown by the commands that
  // take it, in their own help.
  const char* help;
};

// Every option the tool knows, in the order the help lists them.
std::span<const OptionSpec> OptionTable();
const OptionSpec* FindLongOption(std::string_view argument);
const OptionSpec* FindShortOption(char letter);
const OptionSpec& OptionNamed(std::string_view name);

// "-d, --device DEVICE", with `valueName` in place of the option's own
// where a command names its value otherwise.
std::string OptionLabel(const OptionSpec& option, const char* valueName = nullptr);

// An option's line in a help: its label, then its text at `column`, each
// further line of the text indented to it.
std::string OptionLine(const std::string& label, std::string_view text, std::size_t column);

}  // namespace vexo::cli
