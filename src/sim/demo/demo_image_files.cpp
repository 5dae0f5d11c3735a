#include "sim/demo/demo_image_files.h"

#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#include "image/demo_images.h"

namespace vexo {
namespace {

struct DemoImage {
  const char* fileName;
  const char* header;  // "vex", "v", major, ".", minor, patch, variant
  std::size_t dataSize;
};

constexpr DemoImage kDemoImages[] = {
    {"vexo-demo-1.1.0.bin", "vexv1.104", 0x1E000},       // paged device, variant 4
    {"vexo-demo-1.2.0.bin", "vexv1.204", 0x1E000},       // paged device, variant 4
    {"vexo-demo-block-1.1.0.bin", "vexv1.104", 0x4000},  // block device
};

// The emulated device reads the version of the firmware it runs from a tag
// at the start of the firmware: "VXFW", variant, major, minor * 10 + patch.
void AppendVersionTag(const DemoImage& image, std::vector<std::uint8_t>& bytes) {
  const auto digit = [&](int at) { return static_cast<std::uint8_t>(image.header[at] - '0'); };
  for (char c : {'V', 'X', 'F', 'W'}) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.push_back(static_cast<std::uint8_t>(image.header[8]));
  bytes.push_back(digit(4));
  bytes.push_back(static_cast<std::uint8_t>(digit(6) * 10 + digit(7)));
}

std::vector<std::uint8_t> ImageBytes(const DemoImage& image) {
  std::vector<std::uint8_t> bytes(image.header, image.header + 9);
  AppendVersionTag(image, bytes);
  std::uint32_t state =
      0x9E3779B9u ^ static_cast<std::uint32_t>(image.header[6] << 8 | image.header[7]);
  const std::size_t patternEnd = 9 + image.dataSize - kDemoImageMark.size();
  while (bytes.size() < patternEnd) {
    state ^= state << 13;  // xorshift32
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<std::uint8_t>(state));
  }
  bytes.insert(bytes.end(), kDemoImageMark.begin(), kDemoImageMark.end());
  return bytes;
}

}  // namespace

bool WriteDemoImages(const std::filesystem::path& folder, std::string& failedName,
                     ExistingImages existing) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const DemoImage& image : kDemoImages) {
    // Whatever has the name, a link included, counts as there.
    if (existing == ExistingImages::kKeep &&
        std::filesystem::symlink_status(folder / image.fileName, error).type() !=
            std::filesystem::file_type::not_found) {
      continue;
    }
    const std::vector<std::uint8_t> bytes = ImageBytes(image);
    std::ofstream file(folder / image.fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      failedName = image.fileName;
      return false;
    }
  }
  return true;
}

}  // namespace vexo
