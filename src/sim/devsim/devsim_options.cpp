/*
 * Parses devsim's command line: option and value pairs up to `--`, then the command to run.
 * ParseDevsimOptions walks the pairs and hands each one to ApplyOption, which checks the value by
 * the option's rule and stores it. ParseNumber, ParseVersion and IsPlainSerial are the checkers it
 * uses. The first failure sets `error` and ends the parse.
 */
#include "devsim_options.h"

#include <charconv>

namespace vexo::devsim {
namespace {

std::optional<unsigned> ParseNumber(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use up the whole text, so empty text fails, and so does text with anything
  // after the digits, such as "12ms". A value too big for unsigned fails as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// M.m.p, within what the device's version reply carries: the major number
// in one byte, minor * 10 + patch in another.
bool ParseVersion(std::string_view text, DevsimOptions& options) {
  const std::size_t first = text.find('.');
  // With no first dot, second stays npos too, so this one test rejects both "1" and "1.2". A third
  // dot ends up in the patch text, where ParseNumber fails.
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  auto major = ParseNumber(text.substr(0, first));
  auto minor = ParseNumber(text.substr(first + 1, second - first - 1));
  auto patch = ParseNumber(text.substr(second + 1));
  // Minor and patch share one byte as minor * 10 + patch. 25.5 gives 255 and passes, while 25.6
  // gives 256 and fails, as does any patch over 9.
  if (!major || !minor || !patch || *major > 255 || *patch > 9 || *minor * 10 + *patch > 255) {
    return false;
  }
  options.major = static_cast<std::uint8_t>(*major);
  options.minor = static_cast<std::uint8_t>(*minor);
  options.patch = static_cast<std::uint8_t>(*patch);
  return true;
}

bool IsPlainSerial(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

bool ApplyOption(const std::string& name, const std::string& value, DevsimOptions& options,
                 std::string& error) {
  // A known name with a wrong value falls through to the last branch, just as an unknown name
  // does, so the error always quotes both name and value.
  if (name == "--kind" && (value == "paged" || value == "block")) {
    options.kind = value == "paged" ? DeviceKind::kPaged : DeviceKind::kBlock;
  } else if (name == "--variant" && value.size() == 1) {
    options.variant = value[0];
  } else if (name == "--version" && ParseVersion(value, options)) {
  } else if (name == "--return-delay" && ParseNumber(value)) {
    options.returnDelay = std::chrono::milliseconds(*ParseNumber(value));
  } else if (name == "--restart" && (value == "accept" || value == "refuse")) {
    options.refuseRestart = value == "refuse";
  } else if (name == "--mute-after" && ParseNumber(value)) {
    options.muteAfter = *ParseNumber(value);
  } else if (name == "--count" && ParseNumber(value) && *ParseNumber(value) >= 1 &&
             *ParseNumber(value) <= 16) {
    options.count = *ParseNumber(value);
  } else if (name == "--serial" && IsPlainSerial(value)) {
    options.serial = value;
  } else if (name == "--control" && !value.empty()) {
    options.control = value;
  } else {
    error = "bad option: " + name + " " + value;
    return false;
  }
  return true;
}

}  // namespace

std::optional<DevsimOptions> ParseDevsimOptions(const std::vector<std::string>& arguments,
                                                std::string& error) {
  DevsimOptions options;
  // --help counts only as the first argument. Anywhere else it is taken as an option name and
  // rejected.
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    options.help = true;
    return options;
  }
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at] != "--") {
    // Options come in pairs, so an option right before `--` or at the very end has no value.
    if (at + 1 >= arguments.size() || arguments[at + 1] == "--") {
      error = "option without a value: " + arguments[at];
      return std::nullopt;
    }
    if (!ApplyOption(arguments[at], arguments[at + 1], options, error)) return std::nullopt;
    at += 2;
  }
  if (at >= arguments.size()) {
    error = "no command given: the command to run follows --";
    return std::nullopt;
  }
  if (at + 1 >= arguments.size()) {
    error = "no command given after --";
    return std::nullopt;
  }
  options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, arguments.end());
  return options;
}

}  // namespace vexo::devsim
