// libFuzzer target for the image loader: every input is loaded as an image
// file for each of the four flash layouts, and what the loader reports is
// checked against what it placed in the image region.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "image/image_loader.h"

namespace {

using vexo::FlashGeometry;

// The geometries that choose the loader's layouts: the default before any
// device (0x3800), the paged device's 0xE000 (plain and extended files) and
// 0x1E000, and the block device's 0x4000.
constexpr FlashGeometry kGeometries[] = {
    vexo::kDefaultGeometry,
    {512, 0xE000, 16, 16, 16, false},
    {512, 0x1E000, 16, 16, 16, false},
    {4096, 0x4000, 8, 2, 2, true},
};

// The input as an open file.
class InputFile final : public vexo::ReadableFile {
 public:
  explicit InputFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
    const std::size_t count =
        std::min(into.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(into.data(), bytes_.data() + offset, count);
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Every path names the input; nothing is ever written.
class InputFiles final : public vexo::FileAccess {
 public:
  explicit InputFiles(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::unique_ptr<vexo::ReadableFile> OpenRegularFile(const std::filesystem::path&) override {
    return std::make_unique<InputFile>(bytes_);
  }
  vexo::ExistingFile Probe(const std::filesystem::path&) override {
    return vexo::ExistingFile::kNotWritable;
  }
  std::unique_ptr<vexo::WritableFile> CreateBeside(const std::filesystem::path&,
                                                   std::filesystem::path&) override {
    return nullptr;
  }
  std::unique_ptr<vexo::WritableFile> OpenExistingForWriting(
      const std::filesystem::path&) override {
    return nullptr;
  }
  bool ReplaceWith(const std::filesystem::path&, const std::filesystem::path&) override {
    return false;
  }
  void Remove(const std::filesystem::path&) override {}
  vexo::TargetCheck CheckTarget(const std::filesystem::path&) override { return {}; }
  std::unique_ptr<vexo::WorkFolder> CreateWorkFolder(const std::filesystem::path&,
                                                     std::string&) override {
    return nullptr;
  }
  void RemoveAbandonedWorkFolders(const std::filesystem::path&) override {}
  bool PlaceNew(const std::filesystem::path&, const std::filesystem::path&) override {
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

// What an accepted load must look like: a whole number of pages within the
// image size, the header's digits and variant, and 0xFF after the data.
void CheckLoad(std::span<const std::uint8_t> input, const FlashGeometry& geometry,
               const vexo::ImageWorkArea& area, const vexo::LoadedImage& image, bool accepted) {
  Check(image.imageMarker == (geometry.imageSize == 0xE000 ? vexo::kAnyVariantMarker : 0));
  if (!accepted) {
    Check(image.length == 0);
    return;
  }
  Check(image.length > 0 && image.length <= geometry.imageSize);
  Check(image.length % geometry.pageSize == 0);
  const std::size_t headerAt = geometry.imageSize == 0xE000 && input.size() > 0x4000 ? 0x4009 : 0;
  const std::span<const std::uint8_t> header = input.subspan(headerAt, vexo::kImageHeaderSize);
  Check(header[3] == 'v');
  Check(image.version.variant == static_cast<char>(header[8]));
  const std::span<const std::uint8_t> data = input.subspan(headerAt + vexo::kImageHeaderSize);
  const std::span<const std::uint8_t> region = area.ImageRegion();
  // No layout reads more than the image size; longer files are cut there.
  const std::size_t loaded = std::min<std::size_t>(data.size(), geometry.imageSize);
  Check(loaded <= image.length && image.length - loaded < geometry.pageSize);
  Check(std::memcmp(region.data(), data.data(), loaded) == 0);
  for (std::size_t i = loaded; i < image.length; ++i) Check(region[i] == 0xFF);
  // Beyond the image, a sample: the whole region is filled before each load.
  for (std::size_t i = image.length; i < region.size(); i += 509) Check(region[i] == 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<vexo::ImageWorkArea> area = vexo::ImageWorkArea::Allocate();
  const std::span<const std::uint8_t> input(data, size);
  InputFiles files(input);
  for (const FlashGeometry& geometry : kGeometries) {
    vexo::LoadedImage image;
    const bool accepted = vexo::LoadImageFile(files, "image.bin", geometry, *area, image);
    CheckLoad(input, geometry, *area, image, accepted);
  }
  return 0;
}
