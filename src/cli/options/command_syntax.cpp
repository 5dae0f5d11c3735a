/*
 * Holds the command syntax table, where each command carries the help for the options it alone
 * takes, and finds entries by word or by kind. The option lists are static arrays, so the table
 * can refer to them for the life of the program. kSha256Help is one entry placed in both write's
 * and verify's lists. CommandTable hands out the whole table in order, FindCommand maps a typed
 * word to its entry, and SyntaxOf maps a kind back to its entry, falling back to help's.
 */
#include "cli/options/command_syntax.h"

namespace vexo::cli {
namespace {

// Placed in both write's and verify's lists, so the two show the same text. As with most entries
// here, the second field is null; only history's --device carries one ("SELECTOR").
constexpr CommandOptionHelp kSha256Help{
    "--sha256", nullptr,
    "the image file's expected SHA-256; another file is refused\n"
    "(status 2) before anything is sent"};

// The texts carry embedded newlines where one option's description continues on another line.
constexpr CommandOptionHelp kWriteOptions[] = {
    {"--no-restart", nullptr,
     "leave the device as the write left it (a jig power-cycles it);\n"
     "a block device still restarts once within the write, to be checked"},
    {"--allow-older", nullptr, "write an image older than the device's firmware"},
    {"--allow-reinstall", nullptr, "write an image of the same version as the device's firmware"},
    {"--skip-current", nullptr,
     "a device that already runs the image's version is done (\"up to\n"
     "date\", status 0) and is not written; for re-running a rack"},
    kSha256Help,
    {"--all", nullptr,
     "every attached device at once; a device the image does not fit\n"
     "is told and left alone"},
};

constexpr CommandOptionHelp kVerifyOptions[] = {kSha256Help};

constexpr CommandOptionHelp kBackupOptions[] = {
    {"--force", nullptr,
     "replace an existing regular file (never a link), keeping its\n"
     "mode; with -, write to standard output even when it is a terminal"},
    {"--all", nullptr,
     "every attached device, each into a file of its own in FOLDER\n"
     "(default: the current folder), named fw_backup_M_m_p-V-DEVICE.bin,\n"
     "DEVICE being the port path, else the serial, else BUS-ADDR"},
};

constexpr CommandOptionHelp kWaitOptions[] = {
    {"--count", nullptr, "the devices to wait for, 1 or more"},
    {"--timeout", nullptr, "the time limit in seconds; 0 looks once"},
};

constexpr CommandOptionHelp kHistoryOptions[] = {
    {"--device", "SELECTOR", "the records of one device: its BUS:ADDR, port path or serial"},
    {"--last", nullptr, "the newest N records only"},
    {"--clear", nullptr,
     "empties the history; its records are kept in\n"
     "history.jsonl.cleared beside it until the next --clear"},
};

// help is last, which SyntaxOf falls back to. Commands with no options of their own take an empty
// list ({}).
constexpr CommandSyntax kCommands[] = {
    {"list", CommandKind::kList, 0, 0, "list [-d DEVICE]",
     "Lists the attached VEXO devices: BUS:ADDR, port path and serial number (any of them\n"
     "names the device for --device), kind, flash layout, firmware. A device that another\n"
     "updater holds is shown as busy, one that does not answer as not answering.\n"
     "With --device, lists that device only. A device's state never makes list fail:\n"
     "status 0 whenever it listed, 3 only when no device is attached or the one asked\n"
     "for is not (or has gone).\n",
     {}},
    {"images", CommandKind::kImages, 0, 1, "images [FOLDER | FILE]",
     "Lists the images of FOLDER (default: the program's own folder) that fit the attached\n"
     "device, or the default layout when no device is attached. Given a FILE, describes it\n"
     "as info FILE does.\n",
     {}},
    {"info", CommandKind::kInfo, 1, 1, "info FILE",
     "Describes an image file without a device: its size, the flash layouts it fits, its\n"
     "firmware version and variant as the updater reads them, and its SHA-256.\n",
     {}},
    {"write", CommandKind::kWrite, 1, 1,
     "write [--all] [--no-restart] [--allow-older] [--allow-reinstall] [--skip-current]\n"
     "                    [--sha256 HEX] IMAGE",
     "Writes IMAGE to the device, reads every page back, verifies the flash, then restarts\n"
     "the device into its new firmware and waits (within a limit) for it to come back.\n",
     kWriteOptions},
    {"verify", CommandKind::kVerify, 1, 1, "verify [--all] [--sha256 HEX] IMAGE",
     "Compares the device's flash with IMAGE; the flash is not changed.\n", kVerifyOptions},
    {"backup", CommandKind::kBackup, 0, 1, "backup [--force] [FILE | -]  |  backup --all [FOLDER]",
     "Reads the flash into a backup file: FILE, or fw_backup_M_m_p-V.bin in the current\n"
     "folder, or standard output for -. Only a regular file is ever written; an existing\n"
     "one only with --force, and a read-only one never.\n",
     kBackupOptions},
    {"restart", CommandKind::kRestart, 0, 0, "restart [--all]",
     "Restarts the device into its firmware and waits (within a limit) for it to come back.\n",
     {}},
    {"wait", CommandKind::kWait, 0, 0, "wait [--count N] [--timeout S]",
     "Waits until N devices (default 1) are attached and identified, as list identifies\n"
     "them, and lists them; a jig plugs them in one after another. Status 3 when they are\n"
     "not there within S seconds (default 30; at most 86400): it never waits forever.\n",
     kWaitOptions},
    {"history", CommandKind::kHistory, 0, 0, "history [-d SELECTOR] [--last N] | history --clear",
     "Shows the update history of this user, newest last: every write, verify, backup and\n"
     "restart that the updater ran, by the window or by this tool.\n",
     kHistoryOptions},
    {"help", CommandKind::kHelp, 0, 1, "help [COMMAND]", "Shows the help, or a command's.\n", {}},
};

}  // namespace

// The span covers every entry in table order. It refers to the static array, so it stays valid.
std::span<const CommandSyntax> CommandTable() { return kCommands; }

// Exact, case-sensitive match on the word; null when no command has it.
const CommandSyntax* FindCommand(std::string_view name) {
  for (const CommandSyntax& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

const CommandSyntax& SyntaxOf(CommandKind kind) {
  for (const CommandSyntax& command : kCommands) {
    if (command.kind == kind) return command;
  }
  // Reached for kVersion, which has no entry; it gets help's entry, the table's last.
  return kCommands[std::size(kCommands) - 1];
}

}  // namespace vexo::cli
