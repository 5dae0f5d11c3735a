// The loader's reason for a refusal: what ExamineImageFile answers is what
// LoadImageFile decides, and it names the rule that refused the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/image_loader.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

constexpr FlashGeometry kPagedSmall{512, 0xE000, 16, 16, 16, false};
constexpr FlashGeometry kPagedLarge{512, 0x1E000, 16, 16, 16, false};
constexpr FlashGeometry kBlock{4096, 0x4000, 8, 2, 2, true};

struct VerdictCase {
  const char* name;
  FlashGeometry geometry;
  std::size_t fileSize;
  std::size_t headerAt;
  const char* header;
  ImageFileFault fault;
  std::int64_t minSize;
  std::int64_t maxSize;
};

TEST(ImageVerdictTest, NamesTheRuleThatRefusedAndAgreesWithTheLoad) {
  const VerdictCase cases[] = {
      {"Accepted", kPagedLarge, 9 + 0x1E000, 0, "vexv1.234", ImageFileFault::kNone, 122889, 122889},
      {"OtherLayout", kPagedLarge, 9 + 0x4000, 0, "vexv1.234", ImageFileFault::kSizeOutside, 122889,
       122889},
      {"TooSmall", kBlock, 14344, 0, "vexv1.234", ImageFileFault::kSizeOutside, 14345, 73746},
      {"NoDataAfterSecondHeader", kPagedSmall, 16390, 0x4009, "vexv1.234", ImageFileFault::kNoData,
       14345, 73746},
      {"UpperCaseV", kBlock, 9 + 0x4000, 0, "vexV1.234", ImageFileFault::kBadMagic, 14345, 73746},
      {"OtherMagic", kPagedLarge, 9 + 0x1E000, 0, "abcv1.234", ImageFileFault::kBadMagic, 122889,
       122889},
      {"ExtendedAccepted", kPagedSmall, 0x4012 + 0x1000, 0x4009, "VEXv1.234", ImageFileFault::kNone,
       14345, 73746},
  };
  const test::TempDir dir;
  const std::unique_ptr<ImageWorkArea> area = ImageWorkArea::Allocate();
  ASSERT_NE(area, nullptr);
  for (const VerdictCase& c : cases) {
    const auto path = dir.WriteFile(c.name, test::ImageFile(c.fileSize, c.headerAt, c.header));
    const ImageFileVerdict verdict = ExamineImageFile(test::HostFileAccess(), path, c.geometry);
    EXPECT_EQ(verdict.fault, c.fault) << c.name;
    EXPECT_EQ(verdict.fileSize, static_cast<std::int64_t>(c.fileSize)) << c.name;
    EXPECT_EQ(verdict.minSize, c.minSize) << c.name;
    EXPECT_EQ(verdict.maxSize, c.maxSize) << c.name;
    LoadedImage image;
    EXPECT_EQ(LoadImageFile(test::HostFileAccess(), path, c.geometry, *area, image),
              c.fault == ImageFileFault::kNone)
        << c.name;
  }
  EXPECT_EQ(ExamineImageFile(test::HostFileAccess(), dir.Path() / "missing", kBlock).fault,
            ImageFileFault::kNotOpened);
  EXPECT_EQ(ExamineImageFile(test::HostFileAccess(), dir.Path(), kBlock).fault,
            ImageFileFault::kNotOpened);
}

// The demo's images end their data with the demo's mark: refused unless the
// program accepts demo images, in every layout; the mark anywhere else is
// only data.
TEST(ImageVerdictTest, DemoImagesOnlyWhereTheyAreAccepted) {
  struct DemoCase {
    const char* name;
    FlashGeometry geometry;
    std::size_t fileSize;
    std::size_t headerAt;
    std::size_t markFromEnd;  // where the mark's last byte lies, counted from the file's end
  };
  const DemoCase cases[] = {
      {"PagedAtTheEnd", kPagedLarge, 9 + 0x1E000, 0, 0},
      {"BlockAtTheEnd", kBlock, 9 + 0x4000, 0, 0},
      {"ExtendedAtTheEnd", kPagedSmall, 0x4012 + 0x1000, 0x4009, 0},
      // A layout that reads only the first part of the data: the block
      // image in the default layout, which lists images without a device.
      {"BlockInTheDefaultLayout", kDefaultGeometry, 9 + 0x4000, 0, 0},
  };
  const test::TempDir dir;
  const std::unique_ptr<ImageWorkArea> area = ImageWorkArea::Allocate();
  ASSERT_NE(area, nullptr);
  for (const DemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = test::ImageFile(c.fileSize, c.headerAt, "vexv1.104");
    std::copy(kDemoImageMark.begin(), kDemoImageMark.end(), bytes.end() - kDemoImageMark.size());
    const auto path = dir.WriteFile(c.name, bytes);
    EXPECT_EQ(ExamineImageFile(test::HostFileAccess(), path, c.geometry).fault,
              ImageFileFault::kDemoImage);
    EXPECT_EQ(
        ExamineImageFile(test::HostFileAccess(), path, c.geometry, DemoImages::kAccepted).fault,
        ImageFileFault::kNone);
    LoadedImage image;
    EXPECT_FALSE(LoadImageFile(test::HostFileAccess(), path, c.geometry, *area, image));
    EXPECT_EQ(image.length, 0u);
    EXPECT_TRUE(LoadImageFile(test::HostFileAccess(), path, c.geometry, *area, image,
                              DemoImages::kAccepted));
  }
  // The mark one byte before the end is only data.
  std::vector<std::uint8_t> bytes = test::ImageFile(9 + 0x4000, 0, "vexv1.104");
  std::copy(kDemoImageMark.begin(), kDemoImageMark.end(), bytes.end() - kDemoImageMark.size() - 1);
  EXPECT_EQ(ExamineImageFile(test::HostFileAccess(), dir.WriteFile("inside", bytes), kBlock).fault,
            ImageFileFault::kNone);
}

}  // namespace
}  // namespace vexo
