#include "image/path_text.h"

#include <type_traits>

namespace vexo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <typename Unit>
std::string Utf8FromUtf16(const std::basic_string<Unit>& units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(text, (high || low) ? kReplacement : unit);
  }
  return text;
}

template <typename Unit>
std::string TextOf(const std::basic_string<Unit>& native) {
  if constexpr (std::is_same_v<Unit, char>) {
    return native;
  } else {
    return Utf8FromUtf16(native);
  }
}

}  // namespace

std::string PathText(const std::filesystem::path& path) { return TextOf(path.native()); }

}  // namespace vexo
