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

// The system's own words for the error code `error` (GetLastError), in
// UTF-8, without the line end and the full stop; "error N" when the
// system has none.
std::string SystemErrorText(unsigned long error);

}  // namespace vexo
