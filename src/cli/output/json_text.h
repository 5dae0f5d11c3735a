#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vexo::cli {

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
  // `json` as it is: it must be one valid JSON value on one line.
  JsonObject& AddJson(const std::string& key, std::string json) {
    return AddRaw(key, std::move(json));
  }

  std::string Text() const;

 private:
  JsonObject& AddRaw(const std::string& key, std::string json);

  std::vector<std::pair<std::string, std::string>> fields_;
};

// A JSON string literal of `text`, always valid UTF-8: bytes that are not
// UTF-8 become U+FFFD; control characters (C0, DEL, C1) and the line and
// paragraph separators are escaped, so the literal is one printable line.
std::string JsonString(const std::string& text);

}  // namespace vexo::cli
