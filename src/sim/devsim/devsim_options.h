#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_device.h"

namespace vexo::devsim {

struct DevsimOptions {
  DeviceKind kind = DeviceKind::kPaged;
  char variant = '4';
  std::uint8_t major = 1;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::chrono::milliseconds returnDelay{500};
  bool refuseRestart = false;             // every restart request is stalled
  std::optional<std::size_t> muteAfter;   // requests answered before the device falls mute
  unsigned count = 1;                // identical devices attached
  std::string serial;                // the devices' serial numbers: this, then 1, 2, ...
  std::string control;               // a pipe made here that takes "[plug|unplug] PORT" lines
  std::vector<std::string> command;  // what runs with the device attached
  bool help = false;                 // --help (or -h) alone: the usage, nothing run
};

// Reads `devsim [--kind paged|block] [--variant C] [--version M.m.p]
// [--return-delay MS] [--restart accept|refuse] [--mute-after N] [--count N]
// [--serial PREFIX] [--control PATH] -- COMMAND [ARGS...]`, or `devsim --help`.
// Nothing when the arguments are wrong; `error` then says why.
std::optional<DevsimOptions> ParseDevsimOptions(const std::vector<std::string>& arguments,
                                                std::string& error);

inline constexpr const char* kDevsimUsage =
    "usage: devsim --help\n"
    "       devsim [--kind paged|block] [--variant C] [--version M.m.p] [--return-delay MS]"
    " [--restart accept|refuse] [--mute-after N] [--count N] [--serial PREFIX]"
    " [--control PATH] -- COMMAND [ARGS...]\n"
    "Runs COMMAND with an emulated VEXO device attached (through umockdev).\n"
    "  --kind          paged (release 0x0200, 512-byte pages) or block (release 0x0100,\n"
    "                  4096-byte blocks); default paged\n"
    "  --variant       the firmware variant letter; default 4\n"
    "  --version       the firmware version, patch 0 to 9, minor.patch at most 25.5;\n"
    "                  default 1.0.0\n"
    "  --return-delay  how long the device stays away when it restarts; default 500 ms\n"
    "  --restart       refuse: the device stalls every restart request, so it must be\n"
    "                  unplugged; default accept\n"
    "  --mute-after    the device stops answering after this many control requests\n"
    "  --count         how many such devices are attached, 1 to 16, each on a port of\n"
    "                  its own (1-1, 1-2, ...) that it keeps when it restarts; default 1\n"
    "  --serial        the devices report serial numbers PREFIX1, PREFIX2, ... (letters\n"
    "                  and digits); default none\n"
    "  --control       makes a named pipe at PATH (nothing may be there yet) and reads\n"
    "                  lines from it while COMMAND runs: \"unplug 1-2\" or \"plug 1-2\"\n"
    "                  unplugs the device on that port or plugs it back in; the port\n"
    "                  alone does whichever fits; the pipe is removed at the end\n"
    "While COMMAND runs, SIGUSR1 to devsim unplugs the (first) device, or plugs it back in.\n";

}  // namespace vexo::devsim
