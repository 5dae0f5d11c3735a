/*
 * Tests the image catalogue, which lists the firmware files in the folder holding the program.
 * Each scan clears the list, tries every .bin file with the image loader under the given geometry,
 * adds the accepted ones in sorted order as "name (version ...)" entries and selects the last. The
 * fixture puts the program path and the images in one temporary folder and feeds the list a
 * memory-backed fake. The loaded image left behind describes the last file examined.
 */
#include "image/image_catalogue.h"
#include "image/image_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/memory_firmware_list.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

using ::testing::ElementsAre;
using test::FixedExecutablePath;
using test::ImageFile;

class CatalogueTest : public ::testing::Test {
 protected:
  // The program's path lies in the temporary folder, so scans look at that folder.
  CatalogueTest() : area_(ImageWorkArea::Allocate()), program_(dir_.Path() / "vexo-updater") {}

  void Scan(const FlashGeometry& geometry = kDefaultGeometry) {
    ScanImageCatalogue(list_, program_, test::HostFileAccess(), geometry, *area_, image_);
  }

  // The default size is the 9-byte header plus 0x3800 image bytes, 14345 in all; one byte less is
  // refused under the default geometry.
  void Image(const std::string& name, const std::string& header = "vexv1.23A",
             std::size_t size = 14345) {
    dir_.WriteFile(name, ImageFile(size, 0, header));
  }

  test::TempDir dir_;
  std::unique_ptr<ImageWorkArea> area_;
  FixedExecutablePath program_;
  test::MemoryFirmwareList list_;
  LoadedImage image_;
};

// A scan must drop entries and a selection left from before, even when it finds nothing.
TEST_F(CatalogueTest, EmptyFolderGivesAnEmptyListWithNothingSelected) {
  list_.AddEntry("left over");
  list_.Select(0);
  Scan();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(list_.SelectedIndex(), -1);
}

// The .bin suffix is matched in any case and shown without it, so ".bin" lists with an empty name.
// The order ignores case, putting "b" before "FW". Folders, other suffixes and files the loader
// refuses are left out.
TEST_F(CatalogueTest, ListsAcceptedCandidatesSortedAndSelectsTheLast) {
  Image("b.bin", "vexv2.00B");
  Image("A.bin", "vexv1.23A");
  Image("FW.BIN", "vexv3.45C");
  Image(".bin", "vexv0.01D");
  Image("short.bin", "vexv1.23A", 14344);     // refused by the loader
  Image("bad-magic.bin", "xyzv1.23A");        // refused by the loader
  Image("x.binary", "vexv1.23A");             // not a candidate
  Image("notes.txt", "vexv1.23A");            // not a candidate
  std::filesystem::create_directory(dir_.Path() / "dir.bin");

  Scan();

  EXPECT_THAT(list_.Texts(), ElementsAre(" (version 0.0.1(kD))", "A (version 1.2.3(kA))",
                                         "b (version 2.0.0(kB))", "FW (version 3.4.5(kC))"));
  EXPECT_EQ(list_.SelectedIndex(), 3);
  EXPECT_EQ(list_.EntryPath(0), dir_.Path() / ".bin");
  EXPECT_EQ(list_.EntryPath(3), dir_.Path() / "FW.BIN");
}

// A zero variant byte ends the text right after "(k", leaving the version's closing brackets off.
TEST_F(CatalogueTest, AZeroVariantEndsTheEntryText) {
  Image("zero.bin", std::string("vexv1.23\0", 9));
  Scan();
  EXPECT_THAT(list_.Texts(), ElementsAre("zero (version 1.2.3(k"));
}

// Each kind of file that is not regular gets a .bin name, and the regular files around it must
// still be listed.
TEST_F(CatalogueTest, WhatIsNotARegularFileIsLeftOutAndTheScanGoesOn) {
  Image("a.bin", "vexv1.23A");
  Image("z.bin", "vexv4.56Z");
  for (const test::NonRegularFile& notRegular : test::NonRegularFiles()) {
    notRegular.make(dir_.Path() / (std::string(notRegular.kind) + ".bin"));
  }
  Scan();
  EXPECT_THAT(list_.Texts(), ElementsAre("a (version 1.2.3(kA))", "z (version 4.5.6(kZ))"));
}

// Entry texts are UTF-8: the name keeps its characters on one line, and the
// variant byte becomes the character of the same number.
struct EntryTextCase {
  const char* name;
  std::string fileName;
  std::string header;
  std::string text;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const EntryTextCase& c, std::ostream* out) { *out << c.name; }

class CatalogueEntryTextTest : public CatalogueTest,
                               public ::testing::WithParamInterface<EntryTextCase> {};

// Control characters and the line separator in a name become single visible symbol characters,
// keeping the entry on one line. A variant byte above 0x7F becomes its two-byte UTF-8 form.
const EntryTextCase kEntryTextCases[] = {
    {"Utf8Name", "caf\xC3\xA9.bin", "vexv1.23A", "caf\xC3\xA9 (version 1.2.3(kA))"},
    {"VariantAbove7F", "fw.bin", "vexv1.23\xE9", "fw (version 1.2.3(k\xC3\xA9))"},
    {"VariantFF", "fw.bin", "vexv1.23\xFF", "fw (version 1.2.3(k\xC3\xBF))"},
#ifndef _WIN32  // names that Windows file names cannot hold
    {"LineFeedInName", "a\nb.bin", "vexv1.23A", "a\xE2\x90\x8A" "b (version 1.2.3(kA))"},
    {"CarriageReturnAndTab", "a\r\tb.bin", "vexv1.23A",
     "a\xE2\x90\x8D\xE2\x90\x89" "b (version 1.2.3(kA))"},
    {"NameNotUtf8", "x\xE9y.bin", "vexv1.23A", "x\xC3\xA9y (version 1.2.3(kA))"},
#endif
    {"LineSeparatorInName", "a\xE2\x80\xA8" "b.bin", "vexv1.23A",
     "a\xE2\x90\xA4" "b (version 1.2.3(kA))"},
};

// A file's path from its name's bytes: the bytes themselves where names are
// bytes, their UTF-8 characters where names are UTF-16.
std::filesystem::path NamedPath(const std::filesystem::path& folder, const std::string& name) {
#ifdef _WIN32
  // std::u8string makes the path read the name's bytes as UTF-8.
  return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return folder / name;
#endif
}

TEST_P(CatalogueEntryTextTest, ShowsTheNameOnOneLineAndWidensTheVariant) {
  const EntryTextCase& c = GetParam();
  const std::filesystem::path path = NamedPath(dir_.Path(), c.fileName);
  const std::vector<std::uint8_t> bytes = ImageFile(14345, 0, c.header);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Scan();
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.Texts()[0], c.text);
  EXPECT_EQ(list_.EntryPath(0), path);
}

// Each case is named after its name field, which must be a valid test name.
INSTANTIATE_TEST_SUITE_P(Names, CatalogueEntryTextTest, ::testing::ValuesIn(kEntryTextCases),
                         [](const auto& test) { return std::string(test.param.name); });

// An image of 0x1E000 bytes is refused by the default geometry and accepted by one of that image
// size, while the small image then drops out.
TEST_F(CatalogueTest, WhatIsListedDependsOnTheGeometry) {
  Image("large.bin", "vexv1.234", 9 + 0x1E000);
  Image("small.bin", "vexv1.23A");

  Scan();
  EXPECT_THAT(list_.Texts(), ElementsAre("small (version 1.2.3(kA))"));

  Scan(FlashGeometry{512, 0x1E000, 16, 16, 16, false});
  EXPECT_THAT(list_.Texts(), ElementsAre("large (version 1.2.3(k4))"));
}

// Names in other scripts are listed and loaded like any other: the entry
// text is UTF-8 and the entry's path opens the very file.
TEST_F(CatalogueTest, NamesThatAreNotAsciiAreListedAndLoaded) {
  const std::vector<std::u8string> names{u8"Prüfung-ß.bin", u8"固件.bin", u8"прошивка.BIN"};
  for (const std::u8string& name : names) {
    const std::vector<std::uint8_t> bytes = ImageFile(14345, 0, "vexv1.23A");
    std::ofstream out(dir_.Path() / std::filesystem::path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  Scan();

  // The order here follows the names' code points: Latin, then Cyrillic, then CJK.
  EXPECT_THAT(list_.Texts(), ElementsAre("Prüfung-ß (version 1.2.3(kA))",
                                         "прошивка (version 1.2.3(kA))", "固件 (version 1.2.3(kA))"));
  // Each listed path must open the same file, so loading it must succeed.
  for (int i = 0; i < list_.Count(); ++i) {
    const std::optional<std::filesystem::path> path = list_.EntryPath(i);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(LoadImageFile(test::HostFileAccess(), *path, kDefaultGeometry, *area_, image_)) << i;
  }
}

// The second scan must not keep a.bin, which is gone from the folder.
TEST_F(CatalogueTest, EachScanReplacesTheWholeList) {
  Image("a.bin");
  Scan();
  std::filesystem::remove(dir_.Path() / "a.bin");
  Image("b.bin");
  Scan();
  EXPECT_THAT(list_.Texts(), ElementsAre("b (version 1.2.3(kA))"));
}

// Without the program's path there is no folder to scan, so the list stays empty.
TEST_F(CatalogueTest, NothingIsListedWhenTheProgramPathIsUnknown) {
  Image("a.bin");
  FixedExecutablePath unknown(std::nullopt);
  ScanImageCatalogue(list_, unknown, test::HostFileAccess(), kDefaultGeometry, *area_, image_);
  EXPECT_EQ(list_.Count(), 0);
}

// When the list refuses an addition, the file is not counted and nothing is selected.
TEST_F(CatalogueTest, AFailedAdditionLeavesTheFileOut) {
  Image("a.bin");
  list_.FailAdditions(true);
  Scan();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(list_.SelectedIndex(), -1);
}

// 0x3800 is the 14345-byte file less its 9-byte header, and the major version comes from the
// header's "7".
TEST_F(CatalogueTest, TheImageDescribesTheLastFileExamined) {
  Image("only.bin", "vexv7.89Z");
  Scan();
  EXPECT_EQ(image_.length, 0x3800U);
  EXPECT_EQ(image_.version.major, 7);
}

}  // namespace
}  // namespace vexo
