/*
 * Builds compact JSON text by hand. JsonString turns any byte string into a quoted literal, and
 * each JsonObject::Add overload turns its value into finished JSON text that AddRaw stores beside
 * its key. Text then joins the stored pairs in the order they were added. Nested objects and
 * arrays are rendered to text when they are added, so later changes to them are not seen.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace vexo::cli {

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          json += escaped;
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

// Keys are not checked for duplicates: adding the same key twice writes it twice.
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

// Each element is rendered now and joined with commas; an empty vector gives [].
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

// An object with no fields gives {}; keys are escaped here, while values are already JSON text.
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
