#pragma once

#include "cli/cli_platform.h"
#include "cli/exit_status.h"
#include "cli/options/cli_options.h"

namespace vexo::cli {

class CommandRun;

// One command of the tool as it runs, by the name the command line gives
// it (options/command_syntax.cpp says how it is written): the function that
// answers it without a device run (help, version), or the run's member that
// does its work (commands/<name>.cpp), and what that work touches.
struct CommandEntry {
  CommandKind kind;
  ExitStatus (*answer)(const CliPlatform& platform, const CliOptions& options);
  ExitStatus (CommandRun::*run)();
  // It works on a device: the process must be counted among the running
  // updaters first, as the window is.
  bool countedAsUpdater;
  // An interruption tells what the device's flash holds after it.
  bool tellsFlash;
};

const CommandEntry& CommandEntryOf(CommandKind kind);

// The answers without a device run (commands/help.cpp, commands/version.cpp).
ExitStatus Help(const CliPlatform& platform, const CliOptions& options);
ExitStatus Version(const CliPlatform& platform, const CliOptions& options);

}  // namespace vexo::cli
