// The update history's file on Windows: records appended whole and read
// back, and a lock that another updater holds, which the window never waits
// for and the tool waits for only up to its limit.
#include "platform/win32/win32_history_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/history_line.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

UpdateRecord Numbered(int n) {
  UpdateRecord record;
  record.time = "2026-12-17T12:00:00.000Z";
  record.procedure = "write";
  record.frontend = "vexo-updater";
  record.success = true;
  record.message = "record " + std::to_string(n);
  return record;
}

class Win32HistoryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path Folder() const { return dir.Path() / L"VEXO Updater"; }
  std::vector<UpdateRecord> ReadBack(Win32HistoryStore& from) {
    std::string bytes;
    std::string problem;
    EXPECT_TRUE(from.ReadAll(bytes, problem)) << problem;
    return ParseHistory(bytes).records;
  }

  test::TempDir dir;
  Win32HistoryStore store{Folder()};
};

// Another process holding the lock (a tool in the middle of its append, a
// stopped one) stops an append at its limit, at once for the window, and
// at once on an interruption; the history is still read, as it is, and
// the lock's release lets the next append through.
TEST_F(Win32HistoryStoreTest, ALockHeldByAnotherEndsTheWaitAtItsLimitOrAtAStop) {
  ASSERT_TRUE(store.Append(Numbered(1)));
  const std::filesystem::path lockPath = Folder() / L"history.jsonl.lock";
  HANDLE held = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_NE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &at),
            0);

  Win32HistoryStore window(Folder(), WindowHistoryLockWait());
  std::string problem;
  EXPECT_FALSE(window.AppendRecord(Numbered(2), problem));
  EXPECT_NE(problem.find("another process held"), std::string::npos) << problem;
  Win32HistoryStore stopped(Folder(), HistoryLockWait{.limitMs = 600000, .stop = [] { return true; }});
  EXPECT_FALSE(stopped.AppendRecord(Numbered(3), problem));
  EXPECT_NE(problem.find("interrupted"), std::string::npos) << problem;
  EXPECT_EQ(ReadBack(window), std::vector<UpdateRecord>{Numbered(1)});

  UnlockFileEx(held, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(held);
  EXPECT_TRUE(window.Append(Numbered(4)));
  EXPECT_EQ(ReadBack(store), (std::vector<UpdateRecord>{Numbered(1), Numbered(4)}));
}

}  // namespace
}  // namespace vexo
