// The work area's regions read as filled and copied whole, whichever part
// of them was handed out before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "image/image_work_area.h"

namespace vexo {
namespace {

bool AllAre(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

TEST(WorkAreaTest, StartsZeroFilled) {
  const auto area = ImageWorkArea::Allocate();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(AllAre(area->ImageRegion(), 0));
  EXPECT_TRUE(AllAre(area->ReferenceRegion(), 0));
  EXPECT_TRUE(AllAre(area->DownloadRegion(), 0));
}

// A fill reaches every byte, also those written through a front handed out
// earlier; a copy taken then keeps its bytes when the image is loaded again,
// and reads 0xFF beyond what the image held.
TEST(WorkAreaTest, FillsAndCopiesReadWhole) {
  const auto area = ImageWorkArea::Allocate();
  ASSERT_NE(area, nullptr);
  area->FillImageRegion();
  std::ranges::fill(area->ImageRegionFront(0x200), std::uint8_t{0x11});
  EXPECT_TRUE(AllAre(area->ImageFront(0x1000).subspan(0x200), 0xFF));
  area->CopyImageToReference();

  area->FillImageRegion();
  std::ranges::fill(area->ImageRegionFront(0x100), std::uint8_t{0x22});
  EXPECT_TRUE(AllAre(area->ImageRegion().subspan(0x100), 0xFF));
  EXPECT_TRUE(AllAre(area->ReferenceFront(0x200), 0x11));
  EXPECT_TRUE(AllAre(area->ReferenceRegion().subspan(0x200), 0xFF));

  area->ImageRegion()[ImageWorkArea::kRegionSize - 1] = 0x33;
  area->FillImageRegion();
  EXPECT_TRUE(AllAre(area->ImageRegion(), 0xFF));
  area->CopyImageToReference();
  EXPECT_TRUE(AllAre(area->ReferenceRegion(), 0xFF));
}

}  // namespace
}  // namespace vexo
