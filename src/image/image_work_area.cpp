#include "image/image_work_area.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vexo {

std::unique_ptr<ImageWorkArea> ImageWorkArea::Allocate() {
  // calloc: a fresh block of this size comes zeroed from the system, so the
  // zeros cost no memory until they are overwritten.
  Block block(static_cast<std::uint8_t*>(std::calloc(kTotalSize, 1)));
  if (!block) return nullptr;
  return std::unique_ptr<ImageWorkArea>(new (std::nothrow) ImageWorkArea(std::move(block)));
}

void ImageWorkArea::Settle(std::size_t& lazyFrom, std::size_t regionOffset,
                           std::size_t upTo) const {
  upTo = std::min(upTo, kRegionSize);
  if (upTo <= lazyFrom) return;
  std::fill(block_.get() + regionOffset + lazyFrom, block_.get() + regionOffset + upTo,
            std::uint8_t{0xFF});
  lazyFrom = upTo;
}

std::span<const std::uint8_t> ImageWorkArea::ImageFront(std::size_t size) const {
  size = std::min(size, kRegionSize);
  Settle(imageLazyFrom_, kImageOffset, size);
  return {block_.get() + kImageOffset, size};
}

std::span<const std::uint8_t> ImageWorkArea::ReferenceFront(std::size_t size) const {
  size = std::min(size, kRegionSize);
  Settle(referenceLazyFrom_, kReferenceOffset, size);
  return {block_.get() + kReferenceOffset, size};
}

// What the image region holds beyond its written part is 0xFF, and so is
// the copy's.
void ImageWorkArea::CopyImageToReference() {
  std::memcpy(block_.get() + kReferenceOffset, block_.get() + kImageOffset, imageLazyFrom_);
  referenceLazyFrom_ = imageLazyFrom_;
}

std::span<std::uint8_t> ImageWorkArea::ImageRegionFront(std::size_t size) {
  size = std::min(size, kRegionSize);
  Settle(imageLazyFrom_, kImageOffset, size);
  return Region(kImageOffset, size);
}

// The whole region holds 0xFF from now on, written where it is handed out.
void ImageWorkArea::FillImageRegion() { imageLazyFrom_ = 0; }

}  // namespace vexo
