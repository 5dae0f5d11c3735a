#include "image/image_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "image/sha256.h"

namespace vexo {
namespace {

// Size bounds of an image file: header and the smallest image, and twice the
// header with the largest extended file.
constexpr std::int64_t kMinFileSize = 9 + 0x3800;       // 14345
constexpr std::int64_t kMaxFileSize = 2 * 9 + 0x12000;  // 73746
constexpr std::uint32_t kLargeImageSize = 0x1E000;
constexpr std::uint32_t kVariantFreeImageSize = 0xE000;
// For the variant-free image size, files above this size carry a leading
// section of 0x4009 bytes before the header that counts.
constexpr std::int64_t kPlainLayoutLimit = 0x4000;
constexpr std::int64_t kExtendedHeaderOffset = 0x4009;

struct Layout {
  std::int64_t headerOffset = 0;
  std::int64_t requested = 0;  // data bytes to read after the header
  std::int64_t minSize = kMinFileSize;
  std::int64_t maxSize = kMaxFileSize;
};

Layout ChooseLayout(std::uint32_t imageSize, std::int64_t fileSize) {
  Layout layout;
  if (imageSize == kLargeImageSize) {
    layout.requested = imageSize;
    layout.minSize = layout.maxSize = kImageHeaderSize + kLargeImageSize;
  } else if (imageSize == kVariantFreeImageSize && fileSize <= kPlainLayoutLimit) {
    layout.requested = fileSize - static_cast<std::int64_t>(kImageHeaderSize);
  } else if (imageSize == kVariantFreeImageSize) {
    layout.headerOffset = kExtendedHeaderOffset;
    layout.requested =
        fileSize - (kExtendedHeaderOffset + static_cast<std::int64_t>(kImageHeaderSize));
  } else {
    layout.requested = imageSize;
  }
  return layout;
}

bool MagicMatches(const std::array<std::uint8_t, kImageHeaderSize>& header) {
  static constexpr char kMagic[] = "vex";
  for (std::size_t i = 0; i < 3; ++i) {
    const auto c = static_cast<char>(header[i]);
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kMagic[i]) return false;
  }
  return true;
}

// Whether the `length` bytes from `offset` end with the demo's mark.
bool EndsWithDemoMark(ReadableFile& file, std::int64_t offset, std::uint64_t length) {
  if (length < kDemoImageMark.size()) return false;
  std::array<std::uint8_t, kDemoImageMark.size()> tail{};
  const std::int64_t at = offset + static_cast<std::int64_t>(length - kDemoImageMark.size());
  return file.ReadAt(at, tail) == tail.size() && tail == kDemoImageMark;
}

std::int32_t Digit(std::uint8_t byte) { return static_cast<std::uint8_t>(byte - 0x30); }

}  // namespace

void ClearImage(ImageWorkArea& workArea, LoadedImage& image) {
  image.length = 0;
  workArea.FillImageRegion();
}

namespace {

// The loader's rules on an open file. `load` receives the data's place and
// the number of bytes requested, and answers how many it read.
template <typename Load>
ImageFileVerdict Judge(ReadableFile& file, const FlashGeometry& geometry, DemoImages demo,
                       Load load) {
  ImageFileVerdict verdict;
  verdict.fileSize = file.Size();
  const Layout layout = ChooseLayout(geometry.imageSize, verdict.fileSize);
  verdict.minSize = layout.minSize;
  verdict.maxSize = layout.maxSize;
  verdict.headerOffset = layout.headerOffset;
  verdict.fault = ImageFileFault::kSizeOutside;
  if (verdict.fileSize < layout.minSize || verdict.fileSize > layout.maxSize) return verdict;
  verdict.fault = ImageFileFault::kNoData;
  if (file.ReadAt(layout.headerOffset, verdict.header) != verdict.header.size()) return verdict;

  const auto requested = static_cast<std::size_t>(std::clamp<std::int64_t>(
      layout.requested, 0, static_cast<std::int64_t>(ImageWorkArea::kRegionSize)));
  const std::int64_t dataOffset = layout.headerOffset + static_cast<std::int64_t>(kImageHeaderSize);
  std::uint64_t length = requested == 0 ? 0 : load(dataOffset, requested);

  const std::uint32_t page = geometry.pageSize;
  if (page != 0 && length % page != 0) length += page - length % page;

  const auto& header = verdict.header;
  if (length == 0) {
    verdict.fault = ImageFileFault::kNoData;
  } else if (length > geometry.imageSize) {
    verdict.fault = ImageFileFault::kLongerThanImage;
  } else if (header[3] != 0x76 || !MagicMatches(header)) {
    verdict.fault = ImageFileFault::kBadMagic;
  } else if (demo == DemoImages::kRefused &&
             EndsWithDemoMark(file, 0, static_cast<std::uint64_t>(verdict.fileSize))) {
    // The demo's data, and so its mark, ends the file: also where the
    // layout reads less of it (a demo block image in the default layout).
    verdict.fault = ImageFileFault::kDemoImage;
  } else {
    verdict.fault = ImageFileFault::kNone;
  }
  return verdict;
}

}  // namespace

bool LoadImageFile(FileAccess& files, const std::filesystem::path& path,
                   const FlashGeometry& geometry, ImageWorkArea& workArea, LoadedImage& image,
                   DemoImages demo, bool digestFile) {
  ClearImage(workArea, image);
  image.imageMarker = geometry.imageSize == kVariantFreeImageSize ? kAnyVariantMarker : 0;
  if (path.empty()) return false;
  const std::unique_ptr<ReadableFile> file = files.OpenRegularFile(path);
  if (!file) return false;

  std::uint64_t length = 0;
  const ImageFileVerdict verdict =
      Judge(*file, geometry, demo, [&](std::int64_t offset, std::size_t requested) {
        length = file->ReadAt(offset, workArea.ImageRegionFront(requested));
        return length;
      });
  if (verdict.fault != ImageFileFault::kNone) return false;

  image.fileSize = static_cast<std::uint64_t>(verdict.fileSize);
  image.fileSha256.clear();
  // The file's digest from the bytes just read, and the few the layout
  // skips (a leading section, bytes past the image).
  Sha256 digest;
  const auto addRead = [&](std::int64_t from, std::int64_t to) {
    std::array<std::uint8_t, 4096> chunk{};
    while (from < to) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(to - from, static_cast<std::int64_t>(chunk.size())));
      const std::size_t got = file->ReadAt(from, std::span(chunk).first(want));
      if (got == 0) return;
      digest.Update(std::span(chunk).first(got));
      from += static_cast<std::int64_t>(got);
    }
  };
  if (digestFile) {
    addRead(0, verdict.headerOffset);
    digest.Update(verdict.header);
    digest.Update(workArea.ImageFront(static_cast<std::size_t>(length)));
    addRead(verdict.headerOffset + static_cast<std::int64_t>(kImageHeaderSize + length),
            verdict.fileSize);
    image.fileSha256 = digest.FinishHex();
  }

  const std::uint32_t page = geometry.pageSize;
  if (page != 0 && length % page != 0) length += page - length % page;
  const auto& header = verdict.header;
  image.version.major = Digit(header[4]);
  image.version.minor = Digit(header[6]);
  image.version.patch = Digit(header[7]);
  image.version.variant = static_cast<char>(header[8]);
  image.length = static_cast<std::uint32_t>(length);
  return true;
}

// The data is not read: what a read would give is what the file holds past
// the header, up to the request.
ImageFileVerdict ExamineImageFile(FileAccess& files, const std::filesystem::path& path,
                                  const FlashGeometry& geometry, DemoImages demo) {
  if (path.empty()) return {};
  const std::unique_ptr<ReadableFile> file = files.OpenRegularFile(path);
  if (!file) return {};
  const std::int64_t size = file->Size();
  return Judge(*file, geometry, demo, [size](std::int64_t offset, std::size_t requested) {
    return static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(requested)));
  });
}

}  // namespace vexo
