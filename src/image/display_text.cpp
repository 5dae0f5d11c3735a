#include "image/display_text.h"

#include <cstdint>

#include "image/utf8.h"

namespace vexo {
namespace {

// The block of visible symbols for the control characters U+0000 to U+001F;
// U+2421 stands for DEL and U+2424 for any other line break.
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeleteSymbol = 0x2421;
constexpr char32_t kNewlineSymbol = 0x2424;

// Decodes one well-formed UTF-8 sequence at `at`; answers its length, or 0
// when the bytes there are not one (overlong forms and surrogates included).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, char32_t& c) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

char32_t VisibleCharacter(char32_t c) {
  if (c < 0x20) return kControlPictures + c;
  if (c == 0x7F) return kDeleteSymbol;
  if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) return kNewlineSymbol;
  return c;
}

}  // namespace

std::string WidenNarrowText(const std::string& narrow) {
  std::string wide;
  wide.reserve(narrow.size());
  for (const char byte : narrow) AppendUtf8(wide, static_cast<std::uint8_t>(byte));
  return wide;
}

std::string FileNameForDisplay(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) {
      c = static_cast<std::uint8_t>(text[at]);
      length = 1;
    }
    AppendUtf8(shown, VisibleCharacter(c));
    at += length;
  }
  return shown;
}

}  // namespace vexo
