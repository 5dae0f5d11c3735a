/*
 * Recovers a failure's byte offset from a procedure's message text. Block formats are tried first,
 * their decimal number times the page size; then address formats, whose hexadecimal low bits are
 * widened to the offset nearest the progress position.
 */
#include "cli/output/failure_offset.h"

#include <charconv>
#include <string_view>

#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

// The number in `text` where `format` has its one conversion, read in
// `base`; the rest of the text must be the format's own.
std::optional<std::uint32_t> NumberIn(std::string_view text, std::string_view format, int base) {
  // The conversion spans '%' to the next 'd' or 'X'; the text between prefix and suffix must be
  // non-empty, all digits of `base`, and fit in 32 bits.
  const std::size_t at = format.find('%');
  const std::size_t end = format.find_first_of("dX", at);
  if (at == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = format.substr(0, at);
  const std::string_view suffix = format.substr(end + 1);
  if (!text.starts_with(prefix) || !text.ends_with(suffix) ||
      text.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  const std::string_view digits =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  std::uint32_t value = 0;
  const auto [stop, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> FailureOffset(const std::string& text, std::uint32_t progressBytes,
                                           std::uint32_t pageSize) {
  for (const char* format :
       {kWriteFailedBlockFormat, kReadFailedBlockFormat, kVerifyFailedBlockFormat}) {
    // Block 3 with 512-byte pages gives offset 1536.
    if (const auto block = NumberIn(text, format, 10)) return *block * pageSize;
  }
  for (const char* format :
       {kWriteFailedAddressFormat, kReadFailedAddressFormat, kVerifyFailedAddressFormat}) {
    const auto low = NumberIn(text, format, 16);
    if (!low) continue;
    // The offset with these low bits in [progressBytes - 0x8000, progressBytes + 0x8000).
    const std::uint64_t from = progressBytes >= 0x8000u ? progressBytes - 0x8000u : 0;
    // Example: progressBytes 0x12345 and low 0x2300 give from 0xA345; (0x2300 - 0xA345) & 0xFFFF
    // is 0x7FBB, so the offset is 0x12300.
    const std::uint64_t offset = from + ((*low - from) & 0xFFFFu);
    return static_cast<std::uint32_t>(offset);
  }
  return std::nullopt;
}

}  // namespace vexo::cli
