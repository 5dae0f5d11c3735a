#include "image/image_work_area.h"

#include <algorithm>
#include <new>

namespace vexo {

std::unique_ptr<ImageWorkArea> ImageWorkArea::Allocate() {
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kTotalSize]());
  if (!block) return nullptr;
  return std::unique_ptr<ImageWorkArea>(new (std::nothrow) ImageWorkArea(std::move(block)));
}

void ImageWorkArea::CopyImageToReference() {
  const ImageWorkArea& self = *this;
  std::ranges::copy(self.ImageRegion(), ReferenceRegion().begin());
}

std::span<std::uint8_t> ImageWorkArea::ImageRegionFront(std::size_t size) {
  size = std::min(size, kRegionSize);
  imageWritten_ = std::max(imageWritten_, size);
  return Region(kImageOffset, size);
}

void ImageWorkArea::FillImageRegion() {
  std::fill_n(block_.get() + kImageOffset, imageWritten_, std::uint8_t{0xFF});
  imageWritten_ = 0;
}

}  // namespace vexo
