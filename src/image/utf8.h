#pragma once

#include <string>

namespace vexo {

// Appends the character `c` (a Unicode scalar value) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vexo
