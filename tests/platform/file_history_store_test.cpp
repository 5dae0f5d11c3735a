// The update history's file on Linux: whole records from processes and
// threads appending at once, damaged lines, rotation, things that are not
// a regular file at its place, and a write that the disk cuts short.
#include "platform/linux/file_history_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "history/history_line.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

UpdateRecord Numbered(int n, std::size_t messageBytes = 20) {
  UpdateRecord record;
  record.time = "2026-12-17T12:00:00.000Z";
  record.procedure = "write";
  record.success = true;
  record.message = "record " + std::to_string(n) + " " + std::string(messageBytes, 'x');
  return record;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileHistoryStoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir.Path() / "state" / "vexo-updater"; }
  fs::path File() const { return Folder() / "history.jsonl"; }
  HistoryContents ReadBack() {
    std::string bytes;
    std::string problem;
    EXPECT_TRUE(store.ReadAll(bytes, problem)) << problem;
    return ParseHistory(bytes);
  }

  TempDir dir;
  FileHistoryStore store{Folder()};
  std::error_code ec;
};

TEST_F(FileHistoryStoreTest, AppendsRecordsInFoldersForTheOwnerAlone) {
  HistoryContents empty = ReadBack();
  EXPECT_TRUE(empty.records.empty());

  ASSERT_TRUE(store.Append(Numbered(1)));
  ASSERT_TRUE(store.Append(Numbered(2)));

  const HistoryContents contents = ReadBack();
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[0], Numbered(1));
  EXPECT_EQ(contents.records[1], Numbered(2));
  for (const fs::path& folder : {dir.Path() / "state", Folder()}) {
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
  struct stat status {};
  ASSERT_EQ(stat(File().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0077, 0u);
}

// Processes and threads at once: every record arrives, whole.
TEST_F(FileHistoryStoreTest, ConcurrentAppendsKeepEveryRecordWhole) {
  constexpr int kProcesses = 6;
  constexpr int kThreads = 3;
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> threads;
      bool ok = true;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          // Every writer waits its turn however busy the disk: this is about
          // whole records, not about the tool's limit.
          FileHistoryStore own(Folder(), HistoryLockWait{.limitMs = 600000, .stop = {}});
          for (int i = 0; i < kEach; ++i) {
            // About 700 KiB in all: below the rotation.
            if (!own.Append(Numbered((p * kThreads + t) * kEach + i, 1000))) ok = false;
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const HistoryContents contents = ReadBack();
  EXPECT_EQ(contents.skipped, 0u);
  std::set<std::string> messages;
  for (const UpdateRecord& record : contents.records) messages.insert(record.message);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kProcesses * kThreads * kEach));
  for (int n = 0; n < kProcesses * kThreads * kEach; ++n) {
    EXPECT_TRUE(messages.contains(Numbered(n, 1000).message)) << n;
  }
}

TEST_F(FileHistoryStoreTest, DamagedAndUnfinishedLinesAreSkippedAndCounted) {
  ASSERT_TRUE(store.Append(Numbered(1)));
  { std::ofstream(File(), std::ios::app) << "{\"time\":\"2026\",\"proc\xFF\n"; }
  ASSERT_TRUE(store.Append(Numbered(2)));
  // A writer killed in the middle of its line: the next record still
  // starts a line of its own.
  { std::ofstream(File(), std::ios::app) << "{\"time\":\"2026-12-17T"; }
  ASSERT_TRUE(store.Append(Numbered(3)));

  const HistoryContents contents = ReadBack();
  ASSERT_EQ(contents.records.size(), 3u);
  EXPECT_EQ(contents.records[2], Numbered(3));
  EXPECT_EQ(contents.skipped, 2u);
}

TEST_F(FileHistoryStoreTest, RotatesAtOneMegabyteKeepingOneEarlierFile) {
  constexpr std::size_t kMessage = 100 * 1024;
  int n = 0;
  while (!fs::exists(Folder() / "history.jsonl.1")) {
    ASSERT_TRUE(store.Append(Numbered(n++, kMessage)));
    ASSERT_LT(n, 100);
  }
  EXPECT_EQ(n, 11);  // ten of about 100 KiB fit in 1 MiB
  EXPECT_LE(fs::file_size(Folder() / "history.jsonl.1"), kHistoryRotateBytes);
  for (int more = 0; more < 10; ++more) ASSERT_TRUE(store.Append(Numbered(n++, kMessage)));

  // Twice rotated: the earlier file holds the ten before the newest.
  const HistoryContents contents = ReadBack();
  ASSERT_EQ(contents.records.size(), 11u);
  EXPECT_EQ(contents.records.front(), Numbered(10, kMessage));
  EXPECT_EQ(contents.records.back(), Numbered(20, kMessage));
  EXPECT_EQ(contents.skipped, 0u);
  EXPECT_LE(fs::file_size(File()), kHistoryRotateBytes);
}

// Nothing at the history's place that is not a regular file is followed,
// written or read; the pipe blocks nothing.
TEST_F(FileHistoryStoreTest, ALinkOrAPipeAtItsPlaceIsNeitherFollowedNorWritten) {
  const fs::path target = dir.Path() / "elsewhere.txt";
  { std::ofstream(target) << "keep\n"; }
  fs::create_directories(Folder());
  fs::permissions(Folder(), fs::perms::owner_all);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;  // the reason ReadAll gives
  };
  const Case cases[] = {
      {"link", [&] { fs::create_symlink(target, File()); }, "is a symbolic link"},
      {"dangling link", [&] { fs::create_symlink(dir.Path() / "none", File()); },
       "is a symbolic link"},
      {"pipe", [&] { ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); }, "not a regular file"},
      {"folder", [&] { fs::create_directory(File()); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    c.make();
    EXPECT_FALSE(store.Append(Numbered(1)));
    std::string bytes;
    std::string problem;
    EXPECT_FALSE(store.ReadAll(bytes, problem));
    EXPECT_NE(problem.find(File().string() + " "), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
  EXPECT_EQ(FileText(target), "keep\n");
  EXPECT_FALSE(fs::exists(dir.Path() / "none"));

  // The lock's place too.
  fs::remove(File());
  fs::remove(Folder() / "history.jsonl.lock");
  fs::create_symlink(target, Folder() / "history.jsonl.lock");
  EXPECT_FALSE(store.Append(Numbered(1)));
  EXPECT_EQ(FileText(target), "keep\n");
}

// A full disk, as a file size limit makes it: the write is cut short, the
// record is refused and no half line stays. Run in a child, whose limit
// ends with it.
TEST_F(FileHistoryStoreTest, AWriteCutShortLeavesNoHalfLine) {
  ASSERT_TRUE(store.Append(Numbered(1)));
  const std::string before = FileText(File());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 10, before.size() + 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    FileHistoryStore own(Folder());
    _exit(own.Append(Numbered(2, 500)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append must answer false";
  EXPECT_EQ(FileText(File()), before);

  ASSERT_TRUE(store.Append(Numbered(3)));
  const HistoryContents contents = ReadBack();
  EXPECT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.skipped, 0u);
}

// The folder is trusted only when it is this user's own and closed to the
// others, reached without a link at its name: each refusal says why, and
// nothing is written where the folder or link leads.
TEST_F(FileHistoryStoreTest, AFolderThatIsNotTheUsersOwnAndClosedIsRefusedWithItsReason) {
  const fs::path elsewhere = dir.Path() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"a link at the folder's name",
       [&] { fs::create_symlink(elsewhere, Folder()); }, "is a symbolic link"},
      {"a regular file at the folder's name", [&] { std::ofstream(Folder()) << "x"; },
       "is not a folder"},
      {"a folder open to everyone",
       [&] {
         fs::create_directory(Folder());
         ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
       },
       "is open to other users (mode 0777)"},
      {"another user's folder",
       [&] {
         fs::create_directory(Folder());
         ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
         ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
      {"another user's history file",
       [&] {
         fs::create_directory(Folder(), ec);
         ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
         std::ofstream(File()) << "";
         ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
      {"a history file everyone may write",
       [&] {
         fs::create_directory(Folder(), ec);
         ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
         std::ofstream(File()) << "";
         ASSERT_EQ(chmod(File().c_str(), 0666), 0);
       },
       "is open to other users (mode 0666)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() != 0 && std::string(c.says) == "belongs to another user") continue;
    fs::remove_all(Folder());
    fs::remove_all(elsewhere);
    fs::create_directories(dir.Path() / "state");
    fs::create_directory(elsewhere);
    c.make();
    std::string problem;
    EXPECT_FALSE(store.AppendRecord(Numbered(1), problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    std::string bytes;
    problem.clear();
    EXPECT_FALSE(store.ReadAll(bytes, problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    if (fs::is_regular_file(fs::symlink_status(File()))) {
      EXPECT_EQ(FileText(File()), "");
    }
  }
}

// A folder above it may be a link that root or this user made (a home
// moved elsewhere), not one of another user in a shared folder.
TEST_F(FileHistoryStoreTest, ALinkAboveTheFolderCountsOnlyWhenRootOrTheUserMadeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  const fs::path real = dir.Path() / "real";
  fs::create_directory(real);
  fs::create_symlink(real, dir.Path() / "state");
  ASSERT_TRUE(store.Append(Numbered(1)));
  EXPECT_TRUE(fs::exists(real / "vexo-updater" / "history.jsonl"));

  ASSERT_EQ(lchown((dir.Path() / "state").c_str(), 65534, 65534), 0);
  std::string problem;
  EXPECT_FALSE(store.AppendRecord(Numbered(2), problem));
  EXPECT_NE(problem.find("is a symbolic link of another user"), std::string::npos) << problem;
}

// Another process holding the lock (a stopped updater, another user's in
// a shared folder) keeps no one waiting past the limit; an interruption
// ends the wait at once; the history is still read, as it is.
TEST_F(FileHistoryStoreTest, ALockHeldByAnotherProcessEndsTheWaitAtItsLimitOrAtAStop) {
  ASSERT_TRUE(store.Append(Numbered(1)));
  const int held = open((Folder() / "history.jsonl.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  FileHistoryStore once(Folder(), HistoryLockWait{.limitMs = 0, .stop = {}});
  std::string problem;
  EXPECT_FALSE(once.AppendRecord(Numbered(2), problem));
  EXPECT_NE(problem.find("another process held " + (Folder() / "history.jsonl.lock").string()),
            std::string::npos)
      << problem;
  FileHistoryStore stopped(Folder(), HistoryLockWait{.limitMs = 600000, .stop = [] { return true; }});
  EXPECT_FALSE(stopped.AppendRecord(Numbered(3), problem));
  EXPECT_NE(problem.find("interrupted"), std::string::npos) << problem;
  std::string bytes;
  EXPECT_TRUE(once.ReadAll(bytes, problem)) << problem;
  EXPECT_EQ(ParseHistory(bytes).records.size(), 1u);

  close(held);
  EXPECT_TRUE(once.Append(Numbered(4)));
  EXPECT_EQ(ReadBack().records.size(), 2u);
}

// Failures say why, in the system's words.
TEST_F(FileHistoryStoreTest, AWriteThatFailsSaysWhy) {
  ASSERT_TRUE(store.Append(Numbered(1)));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fs::file_size(File()) + 10, fs::file_size(File()) + 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    FileHistoryStore own(Folder());
    std::string problem;
    const bool told = !own.AppendRecord(Numbered(2, 500), problem) &&
                      problem == File().string() + " could not be written: File too large";
    _exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Clear keeps every record, the earlier file's too, in one copy that the
// next clear replaces; the history then starts empty.
TEST_F(FileHistoryStoreTest, ClearKeepsTheRecordsInACopyAndEmptiesTheHistory) {
  std::string cleared;
  std::string problem;
  ASSERT_TRUE(store.Clear(cleared, problem)) << problem;
  EXPECT_EQ(cleared, "");

  { std::ofstream(Folder() / "history.jsonl.1") << EncodeHistoryLine(Numbered(1)) << "\n"; }
  ASSERT_TRUE(store.Append(Numbered(2)));
  const std::string before = FileText(Folder() / "history.jsonl.1") + FileText(File());

  ASSERT_TRUE(store.Clear(cleared, problem)) << problem;
  EXPECT_EQ(cleared, before);
  EXPECT_EQ(FileText(store.ClearedLocation()), before);
  EXPECT_TRUE(ReadBack().records.empty());
  EXPECT_FALSE(fs::exists(Folder() / "history.jsonl.1"));

  ASSERT_TRUE(store.Append(Numbered(3)));
  ASSERT_TRUE(store.Clear(cleared, problem)) << problem;
  EXPECT_EQ(ParseHistory(FileText(store.ClearedLocation())).records,
            std::vector<UpdateRecord>{Numbered(3)});
}

TEST(LinuxHistoryFolderTest, XdgStateHomeOnlyWhenAbsoluteElseHome) {
  const auto folderWith = [](const char* state, const char* home) {
    return LinuxHistoryFolder([=](const char* name) -> const char* {
      if (std::string(name) == "XDG_STATE_HOME") return state;
      if (std::string(name) == "HOME") return home;
      return nullptr;
    });
  };
  EXPECT_EQ(folderWith("/tmp/x/state", "/home/u"), fs::path("/tmp/x/state/vexo-updater"));
  EXPECT_EQ(folderWith("relative/state", "/home/u"), fs::path("/home/u/.local/state/vexo-updater"));
  EXPECT_EQ(folderWith("", "/home/u"), fs::path("/home/u/.local/state/vexo-updater"));
  EXPECT_EQ(folderWith(nullptr, "/home/u"), fs::path("/home/u/.local/state/vexo-updater"));
}

}  // namespace
}  // namespace vexo::test
