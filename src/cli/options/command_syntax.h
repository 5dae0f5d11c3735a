#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cli/options/cli_options.h"

namespace vexo::cli {

// An option's line in one command's help: the option, the name of its
// value there where the command names it otherwise, and what it does for
// that command.
struct CommandOptionHelp {
  const char* name;       // "--force"
  const char* valueName;  // nullptr: the option's own
  const char* text;       // its lines, "\n" between them
};

// How a command is written: its name, the operands it takes, its synopsis
// (for the help and for a wrong number of operands), what it does, and the
// options its help explains.
struct CommandSyntax {
  const char* name;
  CommandKind kind;
  std::size_t minArguments;
  std::size_t maxArguments;
  const char* synopsis;
  const char* description;
  std::span<const CommandOptionHelp> options;
};

// Every command, in the order the help lists them.
std::span<const CommandSyntax> CommandTable();
const CommandSyntax* FindCommand(std::string_view name);
const CommandSyntax& SyntaxOf(CommandKind kind);

}  // namespace vexo::cli
