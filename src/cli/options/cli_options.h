#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::cli {

enum class CommandKind {
  kHelp, kVersion, kList, kImages, kInfo, kWrite, kVerify, kBackup, kRestart, kWait, kHistory
};

// How long `wait` waits when not told (--timeout): long enough to plug in a
// few devices by hand, short enough that a jig's script never hangs.
inline constexpr std::uint32_t kDefaultWaitSeconds = 30;
inline constexpr std::uint32_t kLongestWaitSeconds = 86400;

// Where a device sits: its bus number and its address on that bus.
struct DeviceLocation {
  std::uint32_t bus = 0;
  std::uint32_t address = 0;

  bool operator==(const DeviceLocation&) const = default;
};

// A whole decimal number, nothing before or after it.
std::optional<std::uint32_t> ParseDecimal(std::string_view text);

// "BUS:ADDR" with both numbers in three digits, as usbfs names them ("001:004").
std::string FormatLocation(const DeviceLocation& location);
// Reads "BUS:ADDR" (decimal numbers, leading zeros allowed).
std::optional<DeviceLocation> ParseLocation(std::string_view text);

// One argument of the command line: its text as UTF-8 (for reading options
// and for messages), and the path it names as the system names it, built
// from the system's own form of the argument (on Windows the wide one), so
// that no name is lost to a code page.
struct CliArgument {
  CliArgument(std::string utf8);  // NOLINT: a plain string is an argument whose path is its bytes
  CliArgument(const char* utf8) : CliArgument(std::string(utf8)) {}  // NOLINT
  CliArgument(std::string utf8, std::filesystem::path native)
      : text(std::move(utf8)), path(std::move(native)) {}

  std::string text;
  std::filesystem::path path;
};

// The path that UTF-8 text names, whatever the system's narrow code page.
std::filesystem::path PathFromUtf8(const std::string& text);

struct CliOptions {
  CommandKind command = CommandKind::kHelp;
  // `help COMMAND` or `COMMAND --help`: the command whose help is asked for.
  std::optional<CommandKind> helpTopic;
  std::optional<std::string> argument;                // IMAGE, FOLDER or FILE as typed (UTF-8)
  std::optional<std::filesystem::path> argumentPath;  // the same, as the system names it
  // --device, as often as given: each a BUS:ADDR, a port path or a serial
  // number (SelectorMatches). One chooses the device; several choose a set.
  std::vector<std::string> devices;
  bool all = false;  // --all: every attached device
  std::optional<std::uint32_t> last;  // history: the newest N records only
  bool json = false;
  bool quiet = false;
  bool verbose = false;         // each request to the device on standard error
  bool force = false;           // backup: replace an existing file
  bool noRestart = false;       // write: leave the device as the write left it
  bool allowOlder = false;      // write: an image older than the device's firmware
  bool allowReinstall = false;  // write: the same version as the device's firmware
  // write: a device that already runs the image's version is done ("up to
  // date") without being written.
  bool skipCurrent = false;
  bool clearHistory = false;  // history: move the records into a kept copy
  // write, verify: the image file's expected SHA-256, 64 lowercase hex digits.
  std::optional<std::string> sha256;
  // Set by the run of several devices on the run of each one (never read
  // from the command line): backup's FILE is then the FOLDER of every
  // device's file, whose name tells the device.
  bool oneOfSeveral = false;
  std::uint32_t waitCount = 1;                         // wait: the devices to wait for
  std::uint32_t waitSeconds = kDefaultWaitSeconds;     // wait: the time limit
};

// Whether the command runs on a set of devices at once (--all, or --device
// more than once) rather than on one.
bool RunsOnSeveral(const CliOptions& options);

// Reads `vexo-fwtool <command> [options] [--] [operands]`. False when the
// arguments are wrong; `error` then says why, and `options` holds what was
// read before (its `json` is set whenever --json was given at all, so that
// the refusal can be told as JSON too).
bool ParseCliOptions(const std::vector<CliArgument>& arguments, CliOptions& options,
                     std::string& error);
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

// "list", "write"...; "help" and "version" for those two.
const char* CommandName(CommandKind kind);
// The whole help, and one command's.
std::string UsageText();
std::string CommandHelpText(CommandKind kind);

}  // namespace vexo::cli
