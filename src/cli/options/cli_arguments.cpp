// The command line's words and the numbers and places they name.
#include <charconv>
#include <cstdio>

#include "cli/options/cli_options.h"

namespace vexo::cli {

// Takes the path from the member text, which is declared before path and so is already set.
CliArgument::CliArgument(std::string utf8) : text(std::move(utf8)), path(PathFromUtf8(text)) {}

std::filesystem::path PathFromUtf8(const std::string& text) {
  // The bytes are copied into a u8string so that the path reads them as UTF-8 and not in the
  // narrow code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails on empty text, on a sign, on a value past 32 bits and on anything trailing: for "12a",
  // end stops at 'a'.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string FormatLocation(const DeviceLocation& location) {
  char text[32];
  // Pads each number to three digits, so bus 1 and address 4 give "001:004".
  std::snprintf(text, sizeof text, "%03u:%03u", location.bus, location.address);
  return text;
}

std::optional<DeviceLocation> ParseLocation(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto bus = ParseDecimal(text.substr(0, colon));
  auto address = ParseDecimal(text.substr(colon + 1));
  if (!bus || !address) return std::nullopt;
  return DeviceLocation{*bus, *address};
}

}  // namespace vexo::cli
