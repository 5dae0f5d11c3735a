// The Windows file operations on real files, under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/win32_file_access.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file's access list as text ("D:P(A;;FA;;;WD)"), empty when it cannot
// be read.
std::wstring AccessText(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The descriptor comes from the system and is released with LocalFree once its text has been
  // copied.
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring result;
  // If the conversion fails, result stays empty, yet the descriptor is still freed below.
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// Turns the SDDL text into a descriptor and sets only the file's DACL from it; it returns false if
// either step fails.
bool GiveAccess(const fs::path& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  const BOOL given = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return given != 0;
}

// As the Linux edition keeps a replaced file's mode: the file that takes
// the place of the replaced one has its access list and its attributes.
TEST(Win32FileAccessTest, AReplacedFileKeepsItsPermissionsAndAttributes) {
  test::TempDir dir;
  const fs::path earlier = dir.Path() / L"earlier.bin";
  const fs::path staged = dir.Path() / L"staged.bin";
  std::ofstream(earlier, std::ios::binary) << "earlier";
  std::ofstream(staged, std::ios::binary) << "new";
  ASSERT_TRUE(GiveAccess(earlier, L"D:P(A;;FA;;;WD)"));
  ASSERT_TRUE(SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const std::wstring access = AccessText(earlier);
  // The earlier file's list must be readable and differ from the staged file's, so the equal list
  // after the replace can only have come from the earlier file.
  ASSERT_FALSE(access.empty());
  ASSERT_NE(AccessText(staged), access);

  Win32FileAccess files;
  // The staged file takes the earlier file's name and place.
  ASSERT_TRUE(files.ReplaceWith(staged, earlier));

  EXPECT_EQ(Text(earlier), "new");
  // The staged name is gone, so the staged file was moved, not copied.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(AccessText(earlier), access);
  // Only the two bits set above are compared, since the file may carry other attributes.
  EXPECT_EQ(GetFileAttributesW(earlier.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // Returns the file to normal attributes before the temporary folder is cleaned up.
  SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace vexo
