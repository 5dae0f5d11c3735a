#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::cli {

enum class CommandKind { kHelp, kVersion, kList, kImages, kWrite, kVerify, kBackup, kRestart };

// Where a device sits: its bus number and its address on that bus.
struct DeviceLocation {
  std::uint32_t bus = 0;
  std::uint32_t address = 0;

  bool operator==(const DeviceLocation&) const = default;
};

// "BUS:ADDR" with both numbers in three digits, as usbfs names them ("001:004").
std::string FormatLocation(const DeviceLocation& location);
// Reads "BUS:ADDR" (decimal numbers, leading zeros allowed).
std::optional<DeviceLocation> ParseLocation(std::string_view text);

struct CliOptions {
  CommandKind command = CommandKind::kHelp;
  std::optional<std::string> argument;  // IMAGE, FOLDER or FILE
  std::optional<DeviceLocation> device;
  bool json = false;
  bool quiet = false;
};

// Reads `vexo-fwtool <command> [options]`. Nothing when the arguments are
// wrong; `error` then says why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

extern const char* const kUsageText;

}  // namespace vexo::cli
