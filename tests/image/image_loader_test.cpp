/*
 * Tests LoadImageFile against files written into a fresh temporary folder. Each load reads through
 * test::HostFileAccess into the work area's image region and records length, version and marker in
 * image_, which lives across every load in a test. The size cases check which file sizes each
 * geometry accepts and how much data lands in the region. The header cases check how the nine
 * header bytes decode. The remaining tests check refusals and that each load or ClearImage starts
 * the region over as 0xFF.
 */
#include "image/image_loader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>

#include "support/as_nobody.h"
#endif

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

using test::DataByte;
using test::ImageFile;

// kPagedSmall and kPagedLarge differ only in imageSize, 0xE000 against 0x1E000; the size test
// expects the image marker only when imageSize is 0xE000.
constexpr FlashGeometry kPagedSmall{512, 0xE000, 16, 16, 16, false};
constexpr FlashGeometry kPagedLarge{512, 0x1E000, 16, 16, 16, false};
constexpr FlashGeometry kBlock{4096, 0x4000, 8, 2, 2, true};

// Each test gets its own temporary folder and work area. Because image_ survives between loads, a
// test can see that a refusal resets a length an earlier load set.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = ImageWorkArea::Allocate();
    // ASSERT_NE in SetUp ends the test before any body dereferences a null area_.
    ASSERT_NE(area_, nullptr);
  }

  bool Load(const std::filesystem::path& path, const FlashGeometry& geometry) {
    return LoadImageFile(test::HostFileAccess(), path, geometry, *area_, image_);
  }

  // The image region holds `dataBytes` of the test pattern, then 0xFF to its end.
  void ExpectRegion(std::size_t dataBytes) {
    const std::span<std::uint8_t> region = area_->ImageRegion();
    for (std::size_t i = 0; i < dataBytes; ++i) {
      ASSERT_EQ(region[i], DataByte(i)) << "at " << i;
    }
    // The cast turns the unsigned count into the iterator's signed difference type; every byte
    // from dataBytes to the region's end must read 0xFF.
    EXPECT_TRUE(std::all_of(region.begin() + static_cast<std::ptrdiff_t>(dataBytes), region.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
  }

  test::TempDir dir_;
  std::unique_ptr<ImageWorkArea> area_;
  LoadedImage image_;
};

struct SizeCase {
  const char* name;
  FlashGeometry geometry;
  std::size_t fileSize;
  std::size_t headerAt;    // where the header that counts lies
  // For example, 9 + 0xE000 bytes with the header at 0x4009 leave 40951 data bytes, and the table
  // expects length 40960.
  std::uint32_t length;    // 0 = refused
  std::size_t dataBytes;   // data bytes placed in the region when accepted
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class LoaderSizeTest : public LoaderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LoaderSizeTest, AcceptsExactlyTheSizesOfItsLayout) {
  const SizeCase& c = GetParam();
  const auto path = dir_.WriteFile("fw.bin", ImageFile(c.fileSize, c.headerAt));

  EXPECT_EQ(Load(path, c.geometry), c.length != 0);
  EXPECT_EQ(image_.length, c.length);
  // The marker is set only for the 0xE000 geometry and stays 0 for the others, refusals included.
  EXPECT_EQ(image_.imageMarker, c.geometry.imageSize == 0xE000 ? 0x123455aaU : 0U);
  if (c.length != 0) {
    ExpectRegion(c.dataBytes);
    EXPECT_EQ(image_.version.major, 1);
    EXPECT_EQ(image_.version.variant, 'A');
  }
}

// Sizes count the 9-byte header: 14345 is 9 + 0x3800. The default layout accepts 14345 to 73746
// but keeps only 0x3800 data bytes. The large layout accepts only 9 + 0x1E000. Above 16384 the
// small layout reads a second header at 0x4009, so 16402 bytes (0x4009 + 9) carry no data and are
// refused. Lengths round data up: 1 byte gives 512 and 16375 give 16384. Block lengths round to
// 0x4000 while the data is capped at 0x4000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LoaderSizeTest,
    ::testing::Values(
        SizeCase{"DefaultEmpty", kDefaultGeometry, 0, 0, 0, 0},
        SizeCase{"DefaultBelowMin", kDefaultGeometry, 14344, 0, 0, 0},
        SizeCase{"DefaultMin", kDefaultGeometry, 14345, 0, 0x3800, 0x3800},
        SizeCase{"DefaultMax", kDefaultGeometry, 73746, 0, 0x3800, 0x3800},
        SizeCase{"DefaultAboveMax", kDefaultGeometry, 73747, 0, 0, 0},
        SizeCase{"LargeBelow", kPagedLarge, 122888, 0, 0, 0},
        SizeCase{"LargeExact", kPagedLarge, 122889, 0, 0x1E000, 0x1E000},
        SizeCase{"LargeAbove", kPagedLarge, 122890, 0, 0, 0},
        SizeCase{"SmallBelowMin", kPagedSmall, 14344, 0, 0, 0},
        SizeCase{"SmallPlainMin", kPagedSmall, 14345, 0, 0x3800, 0x3800},
        SizeCase{"SmallPlainMax", kPagedSmall, 16384, 0, 16384, 16375},
        SizeCase{"SmallExtendedNoData", kPagedSmall, 16385, 0x4009, 0, 0},
        SizeCase{"SmallExtendedHeaderOnly", kPagedSmall, 16402, 0x4009, 0, 0},
        SizeCase{"SmallExtendedOneByte", kPagedSmall, 16403, 0x4009, 512, 1},
        SizeCase{"SmallBackupSized", kPagedSmall, 9 + 0xE000, 0x4009, 40960, 40951},
        SizeCase{"SmallExtendedMax", kPagedSmall, 73746, 0x4009, 0xE000, 0xE000},
        SizeCase{"SmallAboveMax", kPagedSmall, 73747, 0x4009, 0, 0},
        SizeCase{"BlockBelowMin", kBlock, 14344, 0, 0, 0},
        SizeCase{"BlockMin", kBlock, 14345, 0, 0x4000, 0x3800},
        SizeCase{"BlockMax", kBlock, 73746, 0, 0x4000, 0x4000},
        SizeCase{"BlockAboveMax", kBlock, 73747, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The file's size, 9 + 0xE000, falls in the extended range, so its second header is read from test
// pattern bytes.
TEST_F(LoaderTest, BackupSizedFileIsReadWithItsHeaderInsideTheData) {
  // A backup of a 0xE000 device begins with its header at 0; the loader looks
  // at 0x4009 instead, where image data lies, and refuses it.
  const auto path = dir_.WriteFile("fw_backup.bin", ImageFile(9 + 0xE000, 0));
  EXPECT_FALSE(Load(path, kPagedSmall));
  EXPECT_EQ(image_.length, 0U);
}

// The nine header bytes of a literal, NULs included.
std::string Header(const char (&text)[10]) { return std::string(text, 9); }

struct HeaderCase {
  const char* name;
  std::string header;
  bool accepted;
  std::int32_t major, minor, patch;
  char variant;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderHeaderTest : public LoaderTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(LoaderHeaderTest, DecodesOrRefusesTheHeader) {
  const HeaderCase& c = GetParam();
  const auto path = dir_.WriteFile("fw.bin", ImageFile(14345, 0, c.header));

  // Each header is placed in a 14345-byte file, the smallest size the default layout accepts, so
  // only the header decides.
  EXPECT_EQ(Load(path, kDefaultGeometry), c.accepted);
  if (c.accepted) {
    EXPECT_EQ(image_.length, 0x3800U);
    EXPECT_EQ(image_.version.major, c.major);
    EXPECT_EQ(image_.version.minor, c.minor);
    EXPECT_EQ(image_.version.patch, c.patch);
    EXPECT_EQ(image_.version.variant, c.variant);
  } else {
    EXPECT_EQ(image_.length, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LoaderHeaderTest,
    ::testing::Values(HeaderCase{"Digits", Header("vexv1.23A"), true, 1, 2, 3, 'A'},
                      HeaderCase{"UpperMagic", Header("VEXv4.567"), true, 4, 5, 6, '7'},
                      HeaderCase{"MixedMagic", Header("vExv0.00B"), true, 0, 0, 0, 'B'},
                      HeaderCase{"NonDigits", Header("vexvA. 9k"), true, 17, 240, 9, 'k'},
                      HeaderCase{"ZeroVariant", Header("vexv1.23\0"), true, 1, 2, 3, 0},
                      HeaderCase{"UpperV", Header("vexV1.23A"), false, 0, 0, 0, 0},
                      HeaderCase{"OtherMagic", Header("vecv1.23A"), false, 0, 0, 0, 0},
                      HeaderCase{"NoMagic", Header("\0\0\0v1.23A"), false, 0, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LoaderTest, RefusesWhatIsNotAReadableFile) {
  // An empty path and a missing file are refused before any size rule applies.
  EXPECT_FALSE(Load({}, kDefaultGeometry));
  EXPECT_FALSE(Load(dir_.Path() / "missing.bin", kDefaultGeometry));
  // Opening a pipe for reading would wait for a writer for ever.
  for (const test::NonRegularFile& notRegular : test::NonRegularFiles()) {
    const std::filesystem::path path = dir_.Path() / (std::string(notRegular.kind) + ".bin");
    notRegular.make(path);
    // Setting a nonzero length first shows that the refusal writes 0, rather than leaving a value
    // from before.
    image_.length = 99;
    EXPECT_FALSE(Load(path, kDefaultGeometry)) << notRegular.kind;
    EXPECT_EQ(image_.length, 0U) << notRegular.kind;
  }
}

#ifndef _WIN32  // links and permissions as POSIX has them
TEST_F(LoaderTest, ALinkToAnImageFileIsLoaded) {
  const auto target = dir_.WriteFile("target", ImageFile(14345));
  std::filesystem::create_symlink(target, dir_.Path() / "link.bin");
  // The link is followed, and the load sees the target's 14345 bytes.
  EXPECT_TRUE(Load(dir_.Path() / "link.bin", kDefaultGeometry));
  EXPECT_EQ(image_.length, 0x3800U);
}

// The region is filled with 0xFF before every load, however much of it the
// load before wrote, or anyone else did.
TEST_F(LoaderTest, EveryLoadStartsFromARegionOfFFs) {
  // The large load writes 0x1E000 data bytes, so the small load that follows must refill
  // everything past 0x3800.
  ASSERT_TRUE(Load(dir_.WriteFile("large.bin", ImageFile(9 + 0x1E000)), kPagedLarge));
  ASSERT_TRUE(Load(dir_.WriteFile("small.bin", ImageFile(14345)), kDefaultGeometry));
  ExpectRegion(0x3800);

  // A byte far past any image's data, changed from outside the loader, must read 0xFF again after
  // the next load and after ClearImage.
  area_->ImageRegion()[0xFFFFF] = 0x12;
  ASSERT_TRUE(Load(dir_.Path() / "small.bin", kDefaultGeometry));
  ExpectRegion(0x3800);
  area_->ImageRegion()[0xFFFFF] = 0x12;
  ClearImage(*area_, image_);
  ExpectRegion(0);
}

// Root reads files whatever their permissions: the load runs as nobody, in
// a folder nobody may enter, first of a file it may read.
TEST_F(LoaderTest, RefusesAnUnreadableFile) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  // The folder is opened to all users so that nobody can reach the file and only the file's own
  // permissions decide.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
  const auto path = dir_.WriteFile("locked.bin", ImageFile(14345));
  const auto load = [&] { return Load(path, kDefaultGeometry); };
  // The first load, made while the file is still readable, shows that running as nobody succeeds
  // by itself, so the later refusal comes from the permissions alone.
  EXPECT_EQ(test::RunAsNobody(load), true);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_EQ(test::RunAsNobody(load), false);
}
#endif

TEST_F(LoaderTest, RefusesFilesWhoseSizeWouldWrapA32BitCount) {
  // 4 GiB + 14345 bytes: a 32-bit count would see an acceptable 14345.
  const auto path = dir_.WriteFile("huge.bin", ImageFile(14345));
  // The file is grown past 4 GiB. Truncated to 32 bits, its size would be 14345, exactly the
  // default minimum.
  std::filesystem::resize_file(path, (std::uintmax_t{1} << 32) + 14345);
  EXPECT_FALSE(Load(path, kDefaultGeometry));
  EXPECT_EQ(image_.length, 0U);
}

TEST_F(LoaderTest, ARefusalAfterTheDataWasReadLeavesNoImage) {
  const auto good = dir_.WriteFile("good.bin", ImageFile(14345));
  ASSERT_TRUE(Load(good, kDefaultGeometry));
  // The file has a valid size, so its data is read before the header rule (the upper-case V)
  // refuses it. The length from the good load must still be cleared.
  const auto bad = dir_.WriteFile("bad.bin", ImageFile(14345, 0, "vexV1.23A"));
  EXPECT_FALSE(Load(bad, kDefaultGeometry));
  EXPECT_EQ(image_.length, 0U);
}

TEST_F(LoaderTest, ClearImageKeepsVersionAndMarker) {
  // The file is the one-byte extended case, so the load gives a version and the 0xE000 marker.
  const auto path = dir_.WriteFile("fw.bin", ImageFile(16403, 0x4009));
  ASSERT_TRUE(Load(path, kPagedSmall));
  const LoadedImage before = image_;

  ClearImage(*area_, image_);

  EXPECT_EQ(image_.length, 0U);
  // ClearImage resets only the length and the region; the version and marker read earlier stay for
  // the caller.
  EXPECT_EQ(image_.version, before.version);
  EXPECT_EQ(image_.imageMarker, 0x123455aaU);
  ExpectRegion(0);
}

}  // namespace
}  // namespace vexo
