/*
 * Formats printf-style text into a std::string and compares texts while ignoring ASCII letter
 * case.
 */
#include "image/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vexo {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list sizing;
  // Measuring consumes a va_list, so a copy is measured and the original is kept for the real
  // write.
  va_copy(sizing, args);
  const int size = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  // A format error answers an empty text.
  if (size < 0) {
    va_end(args);
    return {};
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  return std::string(buffer.data(), std::strlen(buffer.data()));
}

int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    // The bytes are compared unsigned after lowering, so bytes from 0x80 up sort after all ASCII.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When the texts are equal up to the shorter one's length, the shorter comes first, so "abc"
  // sorts before "ABCD".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace vexo
