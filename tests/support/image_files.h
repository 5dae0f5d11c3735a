#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::test {

// A 9-byte image header: magic, 'v', digits and variant as given.
std::vector<std::uint8_t> ImageHeader(const std::string& text = "vexv1.23A");

// The data byte that test images carry at image offset i.
std::uint8_t DataByte(std::size_t i);

// An image file of `size` bytes with `header` at `headerAt`; every other byte
// is the data pattern counted from the end of that header (bytes before the
// header are garbage that a reader must not use).
std::vector<std::uint8_t> ImageFile(std::size_t size, std::size_t headerAt = 0,
                                    const std::string& header = "vexv1.23A");

}  // namespace vexo::test
