// The help: the tool's usage and each command's, made from the command and
// option tables that the reader reads by.
#include <algorithm>

#include "cli/options/cli_options.h"
#include "cli/options/command_syntax.h"
#include "cli/options/option_table.h"

namespace vexo::cli {
namespace {

// Where the options' texts start: in the usage, and at least in a command's.
constexpr std::size_t kUsageColumn = 25;
// The least column; a command's help moves its column right when its longest label plus 4 is
// wider.
constexpr std::size_t kCommandColumn = 21;

}  // namespace

const char* CommandName(CommandKind kind) {
  // kVersion is named here and never looked up through SyntaxOf.
  return kind == CommandKind::kVersion ? "version" : SyntaxOf(kind).name;
}

std::string UsageText() {
  std::string text =
      "usage: vexo-fwtool <command> [options] [--] [arguments]\n"
      "Updates the firmware of VEXO USB audio interfaces.\n"
      "\n"
      "commands:\n";
  // One synopsis line per command, in the table's order.
  for (const CommandSyntax& command : CommandTable()) {
    text += "  ";
    text += command.synopsis;
    text += '\n';
  }
  text += "\noptions:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.help == nullptr) continue;
    // Options without a short form stand in line with the long forms.
    const std::string label = (option.letter == 0 ? "    " : "") + OptionLabel(option);
    text += OptionLine(label, option.help, kUsageColumn);
  }
  text += OptionLine("--", "ends the options", kUsageColumn);
  text +=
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
  const CommandSyntax& command = SyntaxOf(kind);
  std::vector<std::string> labels;
  std::size_t column = kCommandColumn;
  for (const CommandOptionHelp& option : command.options) {
    // The option is found by name, and the command's value name replaces the option's own when one
    // is given.
    labels.push_back(OptionLabel(OptionNamed(option.name), option.valueName));
    // A 20-character label moves the column to 24, while "--sha256 HEX" (12 characters) leaves it
    // at 21.
    column = std::max(column, labels.back().size() + 4);
  }
  std::string text =
      std::string("usage: vexo-fwtool ") + command.synopsis + " [options]\n" + command.description;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    text += OptionLine(labels[i], command.options[i].text, column);
  }
  return text + "See `vexo-fwtool help` for the options of every command and the exit statuses.\n";
}

}  // namespace vexo::cli
