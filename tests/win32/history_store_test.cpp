// The update history's file primitives on Windows, under Wine: records
// appended, read back and cleared through real files; a lock that another
// handle holds ends the wait and leaves the history readable; a folder at
// the file's place is neither written nor read.
#include "platform/win32/win32_history_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "history/history_line.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;

UpdateRecord Restart(int n) {
  UpdateRecord record;
  record.time = "2026-12-17T12:00:00.000Z";
  record.procedure = "restart";
  record.message = "restart " + std::to_string(n);
  return record;
}

class Win32HistoryStoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir.Path() / L"VEXO Updater"; }
  std::vector<UpdateRecord> ReadBack(Win32HistoryStore& from) {
    std::string bytes;
    std::string problem;
    EXPECT_TRUE(from.ReadAll(bytes, problem)) << problem;
    return ParseHistory(bytes).records;
  }

  test::TempDir dir;
  Win32HistoryStore store{Folder(), HistoryLockWait{.limitMs = 0, .stop = {}}};
};

TEST_F(Win32HistoryStoreTest, RecordsAreAppendedReadBackAndCleared) {
  EXPECT_TRUE(ReadBack(store).empty());
  ASSERT_TRUE(store.Append(Restart(1)));
  // A line an earlier writer left unfinished is ended first.
  { std::ofstream(Folder() / L"history.jsonl", std::ios::app | std::ios::binary) << "{\"ti"; }
  ASSERT_TRUE(store.Append(Restart(2)));
  EXPECT_EQ(ReadBack(store), (std::vector<UpdateRecord>{Restart(1), Restart(2)}));

  std::string cleared;
  std::string problem;
  ASSERT_TRUE(store.Clear(cleared, problem)) << problem;
  EXPECT_EQ(ParseHistory(cleared).records.size(), 2u);
  EXPECT_TRUE(fs::exists(Folder() / L"history.jsonl.cleared"));
  EXPECT_FALSE(fs::exists(Folder() / L"history.jsonl.cleared.new"));
  EXPECT_TRUE(ReadBack(store).empty());
}

// Another process holding the lock (a tool in the middle of its append, a
// stopped one) stops an append at its limit, at once for the window, and
// at once on an interruption; the history is still read, as it is, and
// the lock's release lets the next append through.
TEST_F(Win32HistoryStoreTest, ALockHeldByAnotherEndsTheWaitAtItsLimitOrAtAStop) {
  ASSERT_TRUE(store.Append(Restart(1)));
  const HANDLE held = CreateFileW((Folder() / L"history.jsonl.lock").c_str(),
                                  GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at));

  std::string problem;
  EXPECT_FALSE(store.AppendRecord(Restart(2), problem));
  EXPECT_NE(problem.find("another process held "), std::string::npos) << problem;
  Win32HistoryStore window(Folder(), WindowHistoryLockWait());
  EXPECT_FALSE(window.AppendRecord(Restart(3), problem));
  EXPECT_NE(problem.find("another process held"), std::string::npos) << problem;
  Win32HistoryStore stopped(Folder(), HistoryLockWait{.limitMs = 600000, .stop = [] { return true; }});
  EXPECT_FALSE(stopped.AppendRecord(Restart(4), problem));
  EXPECT_NE(problem.find("interrupted"), std::string::npos) << problem;
  EXPECT_EQ(ReadBack(store), std::vector<UpdateRecord>{Restart(1)});

  UnlockFileEx(held, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(held);
  EXPECT_TRUE(window.Append(Restart(5)));
  EXPECT_EQ(ReadBack(store), (std::vector<UpdateRecord>{Restart(1), Restart(5)}));
}

TEST_F(Win32HistoryStoreTest, AFolderAtTheFilesPlaceIsNeitherWrittenNorRead) {
  fs::create_directories(Folder() / L"history.jsonl");
  std::string problem;
  EXPECT_FALSE(store.AppendRecord(Restart(1), problem));
  EXPECT_NE(problem.find("history.jsonl"), std::string::npos) << problem;
  std::string bytes;
  problem.clear();
  EXPECT_FALSE(store.ReadAll(bytes, problem));
  EXPECT_NE(problem.find("history.jsonl"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vexo
