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
  std::ranges::copy(ImageRegion(), ReferenceRegion().begin());
}

}  // namespace vexo
