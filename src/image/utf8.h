#pragma once

#include <cstddef>
#include <string>

namespace vexo {

// Appends the character `c` (a Unicode scalar value) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one well-formed UTF-8 sequence at `at` (< text.size()) into `c`;
// answers its length, or 0 when the bytes there are not one (overlong forms
// and surrogates included).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, char32_t& c);

}  // namespace vexo
