/*
 * Byte paths pass through unchanged, while UTF-16 paths are decoded unit by unit, with surrogate
 * pairs joined and lone surrogates replaced.
 */
#include "image/path_text.h"

#include <type_traits>

#include "image/utf8.h"

namespace vexo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

template <typename Unit>
std::string Utf8FromUtf16(const std::basic_string<Unit>& units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The cast goes through the unsigned type first, so a signed wchar_t unit such as 0xD83D does
    // not widen to a huge value.
    const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate becomes U+FFFD, and the unit after it is taken on its own.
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
