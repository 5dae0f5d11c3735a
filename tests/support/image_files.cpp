/*
 * Builds test images: 0xEE filler, a header copied at a chosen offset, and after it a data pattern
 * counted from the header's end.
 */
#include "support/image_files.h"

namespace vexo::test {

std::vector<std::uint8_t> ImageHeader(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// For example, i=1 gives 7, and i=251 gives (1757+1) & 0xFF = 222.
std::uint8_t DataByte(std::size_t i) { return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF); }

std::vector<std::uint8_t> ImageFile(std::size_t size, std::size_t headerAt,
                                    const std::string& header) {
  std::vector<std::uint8_t> bytes(size, 0xEE);
  const std::vector<std::uint8_t> head = ImageHeader(header);
  // A header running past size is cut off, and no data follows it.
  for (std::size_t i = 0; i < head.size() && headerAt + i < size; ++i) bytes[headerAt + i] = head[i];
  const std::size_t dataAt = headerAt + head.size();
  for (std::size_t i = dataAt; i < size; ++i) bytes[i] = DataByte(i - dataAt);
  return bytes;
}

}  // namespace vexo::test
