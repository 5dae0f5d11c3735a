#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "image/demo_images.h"
#include "image/file_access.h"
#include "image/flash_geometry.h"
#include "image/image_work_area.h"
#include "image/loaded_image.h"

namespace vexo {

// Size of the image header at the start of an image file (and of a backup).
inline constexpr std::size_t kImageHeaderSize = 9;

// Marks the image region empty: length 0 and the whole region 0xFF.
// version and imageMarker keep their values.
void ClearImage(ImageWorkArea& workArea, LoadedImage& image);

// Loads an image file for the given flash geometry into the image region.
// True: the file was accepted and `image` describes it. False: refused, and
// `image.length` is 0. imageMarker is set from the geometry either way.
// Shows nothing; reads at most the region's size. Only a regular file is
// read; anything else at `path` (a pipe, a device, a folder) is refused as a
// file that cannot be opened. A demo image is refused unless `demo` accepts
// it (kDemoImageMark).
// With `digestFile`, the image's fileSha256 is the digest of the file's
// bytes as this load read them (the few the layout skips read once more).
bool LoadImageFile(FileAccess& files, const std::filesystem::path& path,
                   const FlashGeometry& geometry, ImageWorkArea& workArea, LoadedImage& image,
                   DemoImages demo = DemoImages::kRefused, bool digestFile = false);

// Why the loader refuses a file, in the order it tests.
enum class ImageFileFault {
  kNone,             // accepted
  kNotOpened,        // no path, or not a regular file that can be opened
  kSizeOutside,      // the file's size lies outside the sizes the layout accepts
  kNoData,           // no whole header, or nothing after it, where the layout puts it
  kLongerThanImage,  // the data, rounded to pages, exceeds the device's image size
  kBadMagic,         // the header does not begin with "vexv"
  kDemoImage,        // the data ends with the demo's mark, and demo images are refused
};

// The loader's decision on a file, with what it was made on.
struct ImageFileVerdict {
  ImageFileFault fault = ImageFileFault::kNotOpened;
  std::int64_t fileSize = 0;
  std::int64_t minSize = 0;  // the sizes the layout accepts
  std::int64_t maxSize = 0;
  std::int64_t headerOffset = 0;
  std::array<std::uint8_t, kImageHeaderSize> header{};
};

// What LoadImageFile would decide on the file, without loading it (reads
// only its header): for a tool that says why a file is refused.
ImageFileVerdict ExamineImageFile(FileAccess& files, const std::filesystem::path& path,
                                  const FlashGeometry& geometry,
                                  DemoImages demo = DemoImages::kRefused);

}  // namespace vexo
