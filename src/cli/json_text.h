#pragma once

#include <cstdint>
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

  std::string Text() const;

 private:
  JsonObject& AddRaw(const std::string& key, std::string json);

  std::vector<std::pair<std::string, std::string>> fields_;
};

// A JSON string literal of `text` (UTF-8 passed through, controls escaped).
std::string JsonString(const std::string& text);

}  // namespace vexo::cli
