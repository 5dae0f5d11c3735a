// vexo-fwtool.exe backup under Wine: what lies at the target is refused
// before any device is looked for, and left as it was. (Wine has no device
// of the driver's class, so a target that passes ends at "no device".)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
#include "tool_run.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;


// Whole file as bytes; empty when it cannot be opened.
std::string Text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// make prepares the target; options go between "backup" and the quoted path; status is the
// expected exit code and says a piece of the output.
struct BackupCase {
  const char* name;
  void (*make)(const fs::path& target);
  const wchar_t* options;
  DWORD status;
  const char* says;
};

// Lets gtest name a failing case by its name.
void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

void Earlier(const fs::path& target) { std::ofstream(target, std::ios::binary) << "earlier"; }
// Setting FILE_ATTRIBUTE_READONLY alone replaces the file's other attributes.
void ReadOnly(const fs::path& target) {
  Earlier(target);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
}
void Folder(const fs::path& target) { fs::create_directory(target); }
void Nothing(const fs::path&) {}

class FwtoolBackupWindowsTest : public ::testing::TestWithParam<BackupCase> {
 protected:
  // The destructor body runs before the dir member is destroyed, so a read-only target has lost
  // its flag by the time TempDir deletes the folder.
  ~FwtoolBackupWindowsTest() override {
    SetFileAttributesW((dir.Path() / L"b.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  test::TempDir dir;
};

TEST_P(FwtoolBackupWindowsTest, RefusesWhatItMustNotWriteAndLeavesItAsItWas) {
  const BackupCase& c = GetParam();
  const fs::path target = dir.Path() / L"b.bin";
  c.make(target);
  // Only a regular file has content to compare afterwards; the folder and missing cases keep an
  // empty string.
  const std::string before = fs::is_regular_file(target) ? Text(target) : std::string();

  // The path is quoted so a space in the temporary folder's path stays part of one argument.
  const ToolRun run =
      RunTool(std::wstring(L"backup ") + c.options + L" \"" + target.wstring() + L"\"");

  EXPECT_EQ(run.status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  if (fs::is_regular_file(target)) {
    EXPECT_EQ(Text(target), before);
  }
  // The target is a directory only in the Folder case, so the tool neither removed that folder nor
  // made one elsewhere.
  EXPECT_EQ(c.make == &Folder, fs::is_directory(target));
  // Nothing staged is left: the target, if it was made, is all there is.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()),
            c.make == &Nothing ? 0 : 1);
}

// Status 2 is a refusal before any device is looked for; status 3 means the target passed and the
// search then found no device. "--json -" asks for a backup on standard output, which ends in a
// usage answer written as JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, FwtoolBackupWindowsTest,
    ::testing::Values(
        BackupCase{"ExistingWithoutForce", &Earlier, L"", 2, "exists; give --force to replace it"},
        BackupCase{"ReadOnlyWithForce", &ReadOnly, L"--force", 2,
                   "is read-only; it is never replaced, not even with --force"},
        BackupCase{"Folder", &Folder, L"--force", 2, "not a regular file: "},
        BackupCase{"NewNamePassesTheCheck", &Nothing, L"", 3, "no VEXO device is attached"},
        BackupCase{"StandardOutputWithJson", &Nothing, L"--json -", 2, "\"command\":\"usage\""}),
    [](const auto& p) { return std::string(p.param.name); });

// The parent folder "gone" is never made, so the target cannot be created; the tool exits with 2
// and puts the system's reason in parentheses after the text.
TEST(FwtoolBackupWindowsFolderTest, AMissingFolderIsRefusedWithTheSystemsReason) {
  test::TempDir dir;
  const ToolRun run = RunTool(L"backup \"" + (dir.Path() / L"gone" / L"b.bin").wstring() + L"\"");
  EXPECT_EQ(run.status, 2u) << run.output;
  EXPECT_NE(run.output.find("does not take new files ("), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vexo
