#pragma once

#include <string>
#include <string_view>

namespace vexo {

// Conversions between the core's UTF-8 texts and Windows' UTF-16 ones. A
// sequence that is not valid in its encoding (a lone surrogate in a file
// name, a stray byte) becomes U+FFFD; neither conversion fails or throws on
// content.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace vexo
