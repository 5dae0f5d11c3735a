#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "image/image_catalogue.h"
#include "image/image_loader.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/memory_firmware_list.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

// A file name that no UTF-8 text can hold: a lone high surrogate, which
// Windows file names may contain. Listing it must neither throw nor skip it,
// and its entry must still load the very file.
TEST(Win32CatalogueNamesTest, ANameThatIsNotValidUtf16IsListedAndLoaded) {
  test::TempDir dir;
  const std::filesystem::path name(std::wstring(L"fw-\xD800-x.bin"));
  {
    const std::vector<std::uint8_t> bytes = test::ImageFile(14345, 0, "vexv1.23A");
    std::ofstream out(dir.Path() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Wine keeps names as UTF-8 on the Linux side, where this one cannot exist.
  bool held = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) held |= entry.path().filename() == name;
  if (!held) GTEST_SKIP() << "this file system cannot hold a name with a lone surrogate";
  test::FixedExecutablePath program(dir.Path() / "vexo-updater.exe");
  test::MemoryFirmwareList list;
  std::unique_ptr<ImageWorkArea> area = ImageWorkArea::Allocate();
  LoadedImage image;

  ScanImageCatalogue(list, program, test::HostFileAccess(), kDefaultGeometry, *area, image);

  ASSERT_EQ(list.Texts(), std::vector<std::string>{"fw-\xEF\xBF\xBD-x (version 1.2.3(kA))"});
  const std::optional<std::filesystem::path> path = list.EntryPath(0);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), name);
  EXPECT_TRUE(LoadImageFile(test::HostFileAccess(), *path, kDefaultGeometry, *area, image));
}

}  // namespace
}  // namespace vexo
