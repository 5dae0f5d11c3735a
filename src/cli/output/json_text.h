#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/json_text.h"

namespace vexo::cli {

using vexo::JsonString;

// A JSON object built field by field, in order; Text() gives it compact.
class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& value);
  JsonObject& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
  JsonObject& Add(const std::string& key, std::int64_t value);
  JsonObject& Add(const std::string& key, bool value);
  JsonObject& AddNull(const std::string& key);
  JsonObject& Add(const std::string& key, const JsonObject& value);
  JsonObject& Add(const std::string& key, const std::vector<JsonObject>& values);
  JsonObject& Add(const std::string& key, const std::vector<std::string>& values);
  // A path: `key` is its text (what cannot be shown as text becomes U+FFFD);
  // when that text is not the exact name, `key`+"Bytes" follows with the
  // name as the system holds it, in hexadecimal (bytes on Linux, UTF-16
  // units as little-endian bytes on Windows), so a script can still reach
  // the file.
  JsonObject& AddPath(const std::string& key, const std::filesystem::path& path);
  // Any JSON value, as it is.
  JsonObject& AddValue(const std::string& key, Json value);

  std::string Text() const { return JsonText(value_); }

 private:
  Json value_ = Json::object();
};

}  // namespace vexo::cli
