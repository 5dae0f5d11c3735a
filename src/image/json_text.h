#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vexo {

// A JSON value whose objects keep their keys in the order they were added.
using Json = nlohmann::ordered_json;

// A JSON string literal of `text`, always valid UTF-8: each byte that is
// not part of a UTF-8 sequence becomes U+FFFD; control characters (C0, DEL,
// C1) and the line and paragraph separators are escaped (\n, \r and \t by
// name, the others as \u00XX), so the literal is one printable line.
std::string JsonString(const std::string& text);

// `value` as compact JSON on one line: objects' keys in their order, texts
// as JsonString writes them, numbers as nlohmann writes them.
//
// The texts are the one part written by hand: nlohmann escapes only what
// JSON must (\b and \f by name, nothing past U+001F) and replaces bytes
// that are not UTF-8 by whole broken sequences, not byte by byte.
std::string JsonText(const Json& value);

}  // namespace vexo
