#include "cli/output/json_text.h"

#include <cstdio>
#include <type_traits>

#include "image/path_text.h"
#include "image/utf8.h"

namespace vexo::cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool NeedsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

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
    const auto value = static_cast<std::uint32_t>(
        static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(unit));
    if constexpr (sizeof(unit) == 1) {
      std::snprintf(digits, sizeof digits, "%02x", value);
    } else {
      std::snprintf(digits, sizeof digits, "%02x%02x", value & 0xFF, (value >> 8) & 0xFF);
    }
    hex += digits;
  }
  return hex;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) {
      c = kReplacement;
      length = 1;
    }
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (NeedsEscape(c)) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          json += escaped;
        } else {
          AppendUtf8(json, c);
        }
    }
    at += length;
  }
  return json + "\"";
}

JsonObject& JsonObject::AddRaw(const std::string& key, std::string json) {
  fields_.emplace_back(key, std::move(json));
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
  return AddRaw(key, JsonString(value));
}

JsonObject& JsonObject::Add(const std::string& key, std::int64_t value) {
  return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::Add(const std::string& key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::AddNull(const std::string& key) { return AddRaw(key, "null"); }

JsonObject& JsonObject::Add(const std::string& key, const JsonObject& value) {
  return AddRaw(key, value.Text());
}

JsonObject& JsonObject::Add(const std::string& key, const std::vector<JsonObject>& values) {
  std::string json = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) json += ',';
    json += values[i].Text();
  }
  return AddRaw(key, json + "]");
}

JsonObject& JsonObject::Add(const std::string& key, const std::vector<std::string>& values) {
  std::string json = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(values[i]);
  }
  return AddRaw(key, json + "]");
}

JsonObject& JsonObject::AddPath(const std::string& key, const std::filesystem::path& path) {
  Add(key, PathText(path));
  if (!IsExactText(path.native())) Add(key + "Bytes", NativeHex(path));
  return *this;
}

std::string JsonObject::Text() const {
  std::string json = "{";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(fields_[i].first);
    json += ':';
    json += fields_[i].second;
  }
  return json + "}";
}

}  // namespace vexo::cli
