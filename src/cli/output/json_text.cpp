/*
 * Builds JSON objects for the tool's output by key: every Add overload lands in AddValue, which
 * assigns into the wrapped object, so adding a key again replaces its value. A path is added as
 * its display text and, when that text cannot stand for the name exactly, also as the hex of the
 * native name's units.
 */
#include "cli/output/json_text.h"

#include <cstdio>
#include <utility>
#include <type_traits>

#include "image/path_text.h"
#include "image/utf8.h"

namespace vexo::cli {
namespace {

// Whether the path's text (PathText) names it exactly: its bytes are UTF-8,
// or its UTF-16 units hold no lone surrogate.
template <typename Unit>
bool IsExactText(const std::basic_string<Unit>& native) {
  if constexpr (std::is_same_v<Unit, char>) {
    char32_t c = 0;
    for (std::size_t at = 0; at < native.size();) {
      const std::size_t length = DecodeUtf8(native, at, c);
      if (length == 0) return false;
      at += length;
    }
    return true;
  } else {
    for (std::size_t i = 0; i < native.size(); ++i) {
      const auto unit = static_cast<std::uint32_t>(native[i]);
      // A low surrogate reached here has no high surrogate before it, since a valid pair is
      // stepped over as a whole.
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 == native.size()) return false;
        const auto next = static_cast<std::uint32_t>(native[i + 1]);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }
}

std::string NativeHex(const std::filesystem::path& path) {
  std::string hex;
  char digits[8];
  for (const auto unit : path.native()) {
    // Widening through the unsigned unit type keeps a byte such as 0xE9 as "e9" rather than
    // sign-extending it.
    const auto value = static_cast<std::uint32_t>(
        static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(unit));
    if constexpr (sizeof(unit) == 1) {
      std::snprintf(digits, sizeof digits, "%02x", value);
    } else {
      // Wide units are written low byte first: the unit 0xD800 becomes "00d8".
      std::snprintf(digits, sizeof digits, "%02x%02x", value & 0xFF, (value >> 8) & 0xFF);
    }
    hex += digits;
  }
  return hex;
}

}  // namespace

JsonObject& JsonObject::AddValue(const std::string& key, Json value) {
  value_[key] = std::move(value);
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
  return AddValue(key, value);
}

JsonObject& JsonObject::Add(const std::string& key, std::int64_t value) {
  return AddValue(key, value);
}

JsonObject& JsonObject::Add(const std::string& key, bool value) { return AddValue(key, value); }

JsonObject& JsonObject::AddNull(const std::string& key) { return AddValue(key, nullptr); }

JsonObject& JsonObject::Add(const std::string& key, const JsonObject& value) {
  return AddValue(key, value.value_);
}

JsonObject& JsonObject::Add(const std::string& key, const std::vector<JsonObject>& values) {
  Json array = Json::array();
  // Array elements keep the vector's order; each object's value is copied in.
  for (const JsonObject& value : values) array.push_back(value.value_);
  return AddValue(key, std::move(array));
}

JsonObject& JsonObject::Add(const std::string& key, const std::vector<std::string>& values) {
  return AddValue(key, values);
}

JsonObject& JsonObject::AddPath(const std::string& key, const std::filesystem::path& path) {
  Add(key, PathText(path));
  // Only a name that fails IsExactText gains the extra key; for valid UTF-8 bytes or well-formed
  // UTF-16 the text alone names the file.
  if (!IsExactText(path.native())) Add(key + "Bytes", NativeHex(path));
  return *this;
}

}  // namespace vexo::cli
