// The backup's target checks and work folders on Linux: what CheckTarget
// answers for each thing at a path, that PlaceNew never replaces, and that
// only an abandoned work folder of this user is ever removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "as_other_user.h"
#include "platform/linux/linux_file_access.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh TempDir `dir` and its own LinuxFileAccess `files`. Work folders are found
// in `dir` by their name prefix alone.
class LinuxWorkFolderTest : public ::testing::Test {
 protected:
  // Lists only the direct entries of `dir` that carry the work-folder prefix. It does not descend,
  // so files inside a work folder are not counted.
  std::vector<fs::path> WorkFolders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().starts_with(".vexo-fwtool-work")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
  // A work folder with a file in it, made by a process that then ends
  // without removing it, as a killed run would.
  fs::path LeaveOneBehind() {
    // The child makes the folder, so its creator is dead once the child exits. `_exit` skips
    // destructors, so the WorkFolder, whose reset removes the folder, never cleans up.
    const pid_t child = fork();
    if (child == 0) {
      std::string reason;
      std::unique_ptr<WorkFolder> work = LinuxFileAccess().CreateWorkFolder(dir.Path(), reason);
      if (work) std::ofstream(work->Path() / "fw_backup_1_0_0-52.bin.0123456789ab.part") << "x";
      _exit(work ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // The raw status is 0 only when the child exited normally with code 0, that is, when
    // CreateWorkFolder succeeded.
    EXPECT_EQ(status, 0);
    const std::vector<fs::path> left = WorkFolders();
    // Answers an empty path unless exactly one work folder is in `dir`. Callers assert against
    // that.
    return left.size() == 1 ? left.front() : fs::path();
  }

  TempDir dir;
  LinuxFileAccess files;
};

TEST_F(LinuxWorkFolderTest, AWorkFolderIsPrivateHeldWhileItLivesAndGoesWithItsFiles) {
  std::string reason;
  std::unique_ptr<WorkFolder> work = files.CreateWorkFolder(dir.Path(), reason);
  ASSERT_NE(work, nullptr) << reason;
  const fs::path path = work->Path();
  std::ofstream(path / "file.bin") << "data";
  // Exactly owner_all, mode 0700: no group or other bits at all.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);

  // This process still holds the folder, so it is not abandoned and its file stays.
  files.RemoveAbandonedWorkFolders(dir.Path());
  EXPECT_TRUE(fs::exists(path / "file.bin"));

  // Resetting the holder removes the folder together with the file in it.
  work.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LinuxWorkFolderTest, OneThatADeadProcessLeftIsRemoved) {
  const fs::path left = LeaveOneBehind();
  ASSERT_FALSE(left.empty());

  files.RemoveAbandonedWorkFolders(dir.Path());

  EXPECT_TRUE(WorkFolders().empty());
}

TEST_F(LinuxWorkFolderTest, AnotherUsersOrOneNotFullyMadeOrNotItsOwnStays) {
  // chown to a different owner succeeds only for root.
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path othersUser = LeaveOneBehind();
  ASSERT_FALSE(othersUser.empty());
  ASSERT_EQ(chown(othersUser.c_str(), Nobody().uid, Nobody().gid), 0);
  // A name ending ".new" stands for a folder still being made.
  const fs::path beingMade = dir.Path() / ".vexo-fwtool-work.0123456789ab.new";
  // This one carries the prefix but not the form of a real work folder.
  const fs::path lookAlike = dir.Path() / ".vexo-fwtool-work.mine";
  fs::create_directory(beingMade);
  fs::create_directory(lookAlike);

  files.RemoveAbandonedWorkFolders(dir.Path());

  EXPECT_TRUE(fs::exists(othersUser));
  EXPECT_TRUE(fs::exists(beingMade));
  EXPECT_TRUE(fs::exists(lookAlike));
}

TEST_F(LinuxWorkFolderTest, PlaceNewNeverReplacesAnythingThere) {
  const fs::path from = dir.Path() / "new.bin";
  const fs::path file = dir.Path() / "file.bin";
  const fs::path link = dir.Path() / "link.bin";
  std::ofstream(from) << "new";
  std::ofstream(file) << "earlier";
  // The link dangles ("gone" does not exist). PlaceNew must still refuse it rather than create the
  // target.
  fs::create_symlink("gone", link);

  EXPECT_FALSE(files.PlaceNew(from, file));
  EXPECT_FALSE(files.PlaceNew(from, link));
  EXPECT_TRUE(fs::is_symlink(link));
  // 7 bytes is "earlier", so the existing file kept its content.
  EXPECT_EQ(fs::file_size(file), 7u);

  // To a free name the file is moved: `from` is gone and the new name holds the 3 bytes of "new".
  EXPECT_TRUE(files.PlaceNew(from, dir.Path() / "free.bin"));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(fs::file_size(dir.Path() / "free.bin"), 3u);
}

// `name` becomes the test's name suffix and `kind` is what CheckTarget must answer.
struct TargetCase {
  const char* name;
  // Makes what lies at `path`; answers the file that a write would go to.
  fs::path (*make)(const fs::path& path);
  TargetKind kind;
};

fs::path Nothing(const fs::path& path) { return path; }
fs::path Writable(const fs::path& path) {
  std::ofstream(path) << "x";
  return path;
}
// With mode 0444 the expected kReadOnly rests on the mode bits alone, so it holds also when the
// test runs as root.
fs::path WithoutWriteBits(const fs::path& path) {
  Writable(path);
  fs::permissions(path, fs::perms(0444));
  return path;
}
// The link is relative, only the file's name, so it resolves beside `path`. It answers the real
// file, `path` + ".file".
fs::path LinkToAFile(const fs::path& path) {
  fs::path file = path;
  file += ".file";
  Writable(file);
  fs::create_symlink(file.filename(), path);
  return file;
}
fs::path Pipe(const fs::path& path) {
  mkfifo(path.c_str(), 0666);
  return path;
}
// Creates nothing. It answers a path under the missing folder "gone".
fs::path InAMissingFolder(const fs::path& path) { return path / "gone" / "b.bin"; }

const TargetCase kTargetCases[] = {
    {"Nothing", &Nothing, TargetKind::kNew},
    {"AWritableFile", &Writable, TargetKind::kRegular},
    {"AFileWithoutWriteBitsEvenForRoot", &WithoutWriteBits, TargetKind::kReadOnly},
    // A link is never written through, whatever it leads to.
    {"ALinkToAFileIsNotAFileToWrite", &LinkToAFile, TargetKind::kNotAFile},
    {"APipe", &Pipe, TargetKind::kNotAFile},
    {"InAMissingFolder", &InAMissingFolder, TargetKind::kNoFolder},
};

class LinuxTargetCheckTest : public LinuxWorkFolderTest,
                             public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LinuxTargetCheckTest, TellsWhatLiesThere) {
  const fs::path path = dir.Path() / "target.bin";
  const fs::path file = GetParam().make(path);
  // For kNoFolder the test asks about the path inside the missing folder. Otherwise it asks about
  // `path` itself, e.g. the link rather than the file it leads to.
  const fs::path asked = GetParam().kind == TargetKind::kNoFolder ? file : path;

  const TargetCheck check = files.CheckTarget(asked);

  EXPECT_EQ(check.kind, GetParam().kind);
  // `file` is compared only for the two kinds that name a file to write.
  if (check.kind == TargetKind::kNew || check.kind == TargetKind::kRegular) {
    EXPECT_EQ(check.file, file);
  }
  if (check.kind == TargetKind::kNoFolder) {
    // The reason is the system's message for ENOENT.
    EXPECT_EQ(check.reason, "No such file or directory");
  }
}

// Names each instance after its case, e.g. Kinds/LinuxTargetCheckTest.APipe.
INSTANTIATE_TEST_SUITE_P(Kinds, LinuxTargetCheckTest, ::testing::ValuesIn(kTargetCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vexo::test
