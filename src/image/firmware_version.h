#pragma once

#include <cstdint>
#include <string>

namespace vexo {

// A firmware or driver version. Each source fills only the fields it names
// and leaves the others zero: an image header gives major, minor, patch and
// variant; the device gives those and the text; the driver gives the four
// numbers.
struct FirmwareVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
  std::int32_t build = 0;
  char variant = 0;
  std::string text;  // at most kMaxTextLength characters

  static constexpr std::size_t kMaxTextLength = 63;

  bool operator==(const FirmwareVersion&) const = default;
};

}  // namespace vexo
