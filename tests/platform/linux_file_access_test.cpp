/*
 * Tests the Linux file access layer: reading regular files or links to them at any offset,
 * refusing every other kind of file, probing what lies at a path, and saving by creating a
 * temporary file beside the target, committing it and renaming it over the target. Writing in
 * place must cut earlier content, and a failed rename must leave both files. The second part runs
 * loads and saves as nobody through the probe program, because only an unprivileged user meets
 * permission checks; those tests skip unless run as root.
 */
#include "platform/linux/linux_file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "as_other_user.h"
#include "support/image_files.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary; a missing file gives an empty string, since the failed stream
// yields no characters.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it closes and flushes at the end of this statement, before the
// caller reads the file back.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LinuxFileAccessTest : public ::testing::Test {
 protected:
  // Sorted, because directory_iterator gives entries in no set order and the tests compare whole
  // lists.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  LinuxFileAccess files;
};

TEST_F(LinuxFileAccessTest, ReadsARegularFileOrALinkToOneAtAnyOffset) {
  WriteText(dir.Path() / "file", "0123456789");
  fs::create_symlink("file", dir.Path() / "link");
  // A link must behave exactly as the file it names: same size and same bytes at each offset.
  for (const char* name : {"file", "link"}) {
    const auto file = files.OpenRegularFile(dir.Path() / name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->Size(), 10);
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(file->ReadAt(3, bytes), 4U);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");
    // Offset 8 of a 10-byte file leaves 2 bytes, so only two of the four are filled; offset 10 is
    // the end and reads 0.
    EXPECT_EQ(file->ReadAt(8, bytes), 2U);  // the end comes first
    EXPECT_EQ(file->ReadAt(10, bytes), 0U);
  }
}

TEST_F(LinuxFileAccessTest, OpensNothingButRegularFiles) {
  for (const NonRegularFile& notRegular : NonRegularFiles()) {
    const fs::path path = dir.Path() / notRegular.kind;
    notRegular.make(path);
    EXPECT_EQ(files.OpenRegularFile(path), nullptr) << notRegular.kind;
    EXPECT_EQ(files.OpenExistingForWriting(path), nullptr) << notRegular.kind;
  }
}

// arrange builds whatever should lie at the probed path; expected is what Probe must then report.
struct ProbeCase {
  const char* name;
  void (*arrange)(const fs::path& path);
  ExistingFile expected;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

// Probe follows links: a dangling link counts as nothing, a link to a regular file as writable, a
// link to a device as not writable.
const ProbeCase kProbeCases[] = {
    {"Nothing", [](const fs::path&) {}, ExistingFile::kNone},
    {"DanglingLink", [](const fs::path& p) { fs::create_symlink("gone", p); }, ExistingFile::kNone},
    {"RegularFile", [](const fs::path& p) { WriteText(p, "x"); }, ExistingFile::kWritable},
    {"LinkToRegularFile",
     [](const fs::path& p) {
       WriteText(p.parent_path() / "target", "x");
       fs::create_symlink("target", p);
     },
     ExistingFile::kWritable},
    {"Folder", [](const fs::path& p) { fs::create_directory(p); }, ExistingFile::kNotWritable},
    {"Pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0666); }, ExistingFile::kNotWritable},
    {"LinkToDevice", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
     ExistingFile::kNotWritable},
};

class LinuxFileAccessProbeTest : public LinuxFileAccessTest,
                                 public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(LinuxFileAccessProbeTest, TellsWhatLiesThere) {
  const fs::path path = dir.Path() / "backup.bin";
  GetParam().arrange(path);
  EXPECT_EQ(files.Probe(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinuxFileAccessProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LinuxFileAccessTest, CreatesANewFileBesideWithTheEarlierOnesPermissions) {
  const fs::path finalPath = dir.Path() / "backup.bin";
  WriteText(finalPath, "earlier");
  fs::permissions(finalPath, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write);
  // A link planted under the plain temporary name is never written through.
  WriteText(dir.Path() / "target", "keep");
  // The planted link sits under the name a naive save would use; the created file must take
  // another name, and target must still read "keep".
  fs::create_symlink("target", dir.Path() / "backup.bin.part");

  fs::path created;
  const auto file = files.CreateBeside(finalPath, created);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(created.parent_path(), dir.Path());
  EXPECT_TRUE(created.filename().string().starts_with("backup.bin."));
  EXPECT_TRUE(created.filename().string().ends_with(".part"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(created)));
  // The new file copies the earlier one's owner and group read-write bits rather than following
  // the umask.
  EXPECT_EQ(fs::status(created).permissions(), fs::status(finalPath).permissions());

  const std::string text = "new content";
  // Order matters: write, commit, then rename over the final path, so the final name only ever
  // holds complete content.
  EXPECT_TRUE(file->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  EXPECT_TRUE(file->Commit());
  EXPECT_TRUE(files.ReplaceWith(created, finalPath));
  EXPECT_EQ(ReadText(finalPath), "new content");
  EXPECT_EQ(ReadText(dir.Path() / "target"), "keep");
  // The temporary name is gone after the rename; the planted link and its target are untouched.
  EXPECT_EQ(Names(), (std::vector<std::string>{"backup.bin", "backup.bin.part", "target"}));
}

TEST_F(LinuxFileAccessTest, WritingInPlaceCutsTheEarlierContent) {
  const fs::path path = dir.Path() / "backup.bin";
  WriteText(path, "a much longer earlier content");
  const auto file = files.OpenExistingForWriting(path);
  ASSERT_NE(file, nullptr);
  const std::string text = "short";
  EXPECT_TRUE(file->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  EXPECT_TRUE(file->Commit());
  // A second Commit fails, so each opened file commits once.
  EXPECT_FALSE(file->Commit());
  EXPECT_EQ(ReadText(path), "short");
}

TEST_F(LinuxFileAccessTest, AFailedRenameChangesNothing) {
  WriteText(dir.Path() / "new", "new");
  fs::create_directory(dir.Path() / "backup.bin");
  // Renaming a file over a folder fails, and neither side changes.
  EXPECT_FALSE(files.ReplaceWith(dir.Path() / "new", dir.Path() / "backup.bin"));
  EXPECT_EQ(ReadText(dir.Path() / "new"), "new");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "backup.bin"));
}

// What another, unprivileged user meets: permissions bind it as they do not
// bind root, so the operation runs as nobody.
class OtherUserFileTest : public LinuxFileAccessTest {
 protected:
  // The program folder is created by root after the opening up, so it stays root's unless a test
  // hands it to nobody.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    OpenToEveryone(dir.Path());
    fs::create_directory(Folder());
  }
  fs::path Folder() const { return dir.Path() / "program"; }
  // Hands a file or folder to nobody.
  static void GiveToNobody(const fs::path& path) {
    ASSERT_EQ(chown(path.c_str(), Nobody().uid, Nobody().gid), 0);
  }
};

TEST_F(OtherUserFileTest, AnUnreadableImageIsRefused) {
  const fs::path image = Folder() / "fw.bin";
  dir.WriteFile("program/fw.bin", ImageFile(14345));
  EXPECT_EQ(RunProbeAsNobody({"load", image.string()}), "accepted");
  // The image belongs to root; owner-only read leaves nobody unable to read it, so the same load
  // is now refused.
  fs::permissions(image, fs::perms::owner_read);
  EXPECT_EQ(RunProbeAsNobody({"load", image.string()}), "refused");
}

// The backup always belongs to nobody with earlierPerms; folderWritable hands the folder to nobody
// too; saved is the outcome expected.
struct BackupPermissionCase {
  const char* name;
  bool folderWritable;
  fs::perms earlierPerms;
  bool saved;
};

void PrintTo(const BackupPermissionCase& c, std::ostream* out) { *out << c.name; }

// Saving succeeds exactly when nobody may write the earlier backup, whether or not the folder is
// its own: a read-only backup is kept even in a writable folder.
const BackupPermissionCase kBackupPermissionCases[] = {
    {"EarlierReadOnlyIsKept", true, fs::perms::owner_read | fs::perms::group_read, false},
    {"EarlierReadOnlyInReadOnlyFolder", false, fs::perms::owner_read, false},
    {"ReadOnlyFolderEarlierWritable", false, fs::perms::owner_read | fs::perms::owner_write, true},
    {"BothWritable", true, fs::perms::owner_read | fs::perms::owner_write, true},
};

class BackupPermissionTest : public OtherUserFileTest,
                             public ::testing::WithParamInterface<BackupPermissionCase> {};

TEST_P(BackupPermissionTest, ABackupTheUserCannotWriteStaysAsItIs) {
  const BackupPermissionCase& c = GetParam();
  const fs::path backup = Folder() / "fw_backup_1_2_3-52.bin";
  WriteText(backup, "earlier backup");
  GiveToNobody(backup);
  fs::permissions(backup, c.earlierPerms);
  if (c.folderWritable) GiveToNobody(Folder());

  EXPECT_EQ(RunProbeAsNobody({"replace", backup.string(), "new backup"}),
            c.saved ? "saved" : "failed");

  EXPECT_EQ(ReadText(backup), c.saved ? "new backup" : "earlier backup");
  // Permissions stay as they were in every case, saved or refused.
  EXPECT_EQ(fs::status(backup).permissions(), c.earlierPerms);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Only the backup remains: no temporary file is left behind, even after a failed save.
  EXPECT_EQ(names, std::vector<std::string>{"fw_backup_1_2_3-52.bin"});
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupPermissionTest, ::testing::ValuesIn(kBackupPermissionCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vexo::test
