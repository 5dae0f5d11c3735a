/*
 * Write walks a value recursively: objects in their stored key order, arrays by index, every
 * string (keys included) through JsonString, and other scalars through nlohmann's dump.
 */
#include "image/json_text.h"

#include <cstdio>

#include "image/utf8.h"

namespace vexo {
namespace {

bool NeedsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

void Write(const Json& value, std::string& json) {
  switch (value.type()) {
    case Json::value_t::object: {
      json += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) json += ',';
        first = false;
        json += JsonString(member.key());
        json += ':';
        Write(member.value(), json);
      }
      json += '}';
      return;
    }
    case Json::value_t::array: {
      json += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) json += ',';
        Write(value[i], json);
      }
      json += ']';
      return;
    }
    case Json::value_t::string:
      json += JsonString(value.get_ref<const std::string&>());
      return;
    default:  // numbers, true, false, null
      json += value.dump();
  }
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    std::size_t length = DecodeUtf8(text, at, c);
    // A byte that starts no valid sequence becomes one U+FFFD and the scan moves on by a single
    // byte, so two stray bytes give two replacements.
    if (length == 0) {
      c = 0xFFFD;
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

std::string JsonText(const Json& value) {
  std::string json;
  Write(value, json);
  return json;
}

}  // namespace vexo
