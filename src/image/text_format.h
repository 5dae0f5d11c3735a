#pragma once

#include <string>

namespace vexo {

// printf-style formatting into a std::string. Like a text handed on as a C
// string, the result ends at the first NUL character the format produced
// (a "%c" of a zero character ends the text there).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Compares two texts without regard to ASCII letter case: <0, 0 or >0.
int CompareNoCase(const std::string& a, const std::string& b);

}  // namespace vexo
