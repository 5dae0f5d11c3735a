// The dispatch table: each command's name to its entry. A new command gets
// its syntax in options/command_syntax.cpp, its file here in commands/, and
// its row below.
#include "cli/commands/command_table.h"

#include "cli/commands/command_run.h"

namespace vexo::cli {
namespace {

constexpr CommandEntry kEntries[] = {
    {CommandKind::kHelp, &Help, nullptr, false, false},
    {CommandKind::kVersion, &Version, nullptr, false, false},
    {CommandKind::kList, nullptr, &CommandRun::List, true, true},
    {CommandKind::kImages, nullptr, &CommandRun::Images, false, true},
    {CommandKind::kInfo, nullptr, &CommandRun::Info, false, false},
    {CommandKind::kWrite, nullptr, &CommandRun::Write, true, true},
    {CommandKind::kVerify, nullptr, &CommandRun::Verify, true, true},
    {CommandKind::kBackup, nullptr, &CommandRun::Backup, true, true},
    {CommandKind::kRestart, nullptr, &CommandRun::Restart, true, true},
    {CommandKind::kWait, nullptr, &CommandRun::Wait, true, true},
    {CommandKind::kHistory, nullptr, &CommandRun::History, false, false},
};

}  // namespace

const CommandEntry& CommandEntryOf(CommandKind kind) {
  for (const CommandEntry& entry : kEntries) {
    if (entry.kind == kind) return entry;
  }
  return kEntries[0];
}

}  // namespace vexo::cli
