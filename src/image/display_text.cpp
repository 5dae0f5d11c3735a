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
