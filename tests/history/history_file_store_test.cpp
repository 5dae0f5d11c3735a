// The history's file logic over an in-memory folder: the lock's wait in
// virtual time, the rotation, an unfinished line, and a clear that fails
// half-way leaving the history as it was.
#include "history/history_file_store.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "history/history_line.h"

namespace vexo::test {
namespace {

// A folder in memory; time moves only when the store pauses.
struct MemoryFolderState {
  std::map<std::string, std::string> files;
  int busyTries = 0;                  // the lock is held for this many tries
  std::set<std::string> failingWrites;  // appends to these names fail
  std::uint64_t nowMs = 0;
  int tries = 0;
};

class MemoryFolder final : public HistoryFolder {
 public:
  explicit MemoryFolder(MemoryFolderState& state) : state_(state) {}
  Lock TryLock(const std::string&, bool, std::string&) override {
    ++state_.tries;
    if (state_.busyTries > 0) {
      --state_.busyTries;
      return Lock::kBusy;
    }
    return Lock::kTaken;
  }
  bool Measure(const std::string& name, std::uint64_t& size, bool& endsLine,
               std::string&) override {
    const std::string& bytes = state_.files[name];
    size = bytes.size();
    endsLine = bytes.empty() || bytes.back() == '\n';
    return true;
  }
  bool Read(const std::string& name, std::string& bytes, std::string&) override {
    if (const auto found = state_.files.find(name); found != state_.files.end()) {
      bytes += found->second;
    }
    return true;
  }
  bool Append(const std::string& name, const std::string& bytes, std::string& problem) override {
    if (state_.failingWrites.contains(name)) {
      problem = name + " could not be written: No space left on device";
      return false;
    }
    state_.files[name] += bytes;
    return true;
  }
  bool Rename(const std::string& from, const std::string& to, std::string&) override {
    state_.files[to] = state_.files[from];
    state_.files.erase(from);
    return true;
  }
  bool Remove(const std::string& name, std::string&) override {
    state_.files.erase(name);
    return true;
  }

 private:
  MemoryFolderState& state_;
};

class MemoryFiles final : public HistoryFiles {
 public:
  explicit MemoryFiles(MemoryFolderState& state) : state_(state) {}
  std::unique_ptr<HistoryFolder> OpenFolder(bool, std::string&) override {
    return std::make_unique<MemoryFolder>(state_);
  }
  std::string PathOf(const std::string& name) const override { return "/state/" + name; }
  std::uint64_t NowMs() const override { return state_.nowMs; }
  void Pause(std::uint32_t ms) override { state_.nowMs += ms; }

 private:
  MemoryFolderState& state_;
};

// The n-th record: a verify that succeeded, `messageBytes` dots long.
UpdateRecord Numbered(int n, std::size_t messageBytes = 20) {
  UpdateRecord record;
  EXPECT_TRUE(DecodeHistoryLine(
      R"({"time":"2026-12-17T12:00:00.000Z","procedure":"verify","result":"success"})", record));
  record.message = std::to_string(n) + std::string(messageBytes, '.');
  return record;
}

class HistoryFileStoreTest : public ::testing::Test {
 protected:
  HistoryFileStore StoreWaiting(std::uint32_t limitMs) {
    return HistoryFileStore(std::make_unique<MemoryFiles>(state),
                            HistoryLockWait{.limitMs = limitMs, .stop = {}});
  }
  std::vector<UpdateRecord> Records(const std::string& name) {
    return ParseHistory(state.files[name]).records;
  }

  MemoryFolderState state;
};

// The lock is tried at once, then every 10 ms: a lock let go within the
// limit is taken, one held past it ends the wait at the limit.
TEST_F(HistoryFileStoreTest, TheLockIsWaitedForUpToItsLimit) {
  struct Case {
    int busyTries;
    std::uint32_t limitMs;
    bool written;
    std::uint64_t waitedMs;
  };
  const Case cases[] = {
      {0, 0, true, 0},      {1, 0, false, 0},      {3, 3000, true, 30},
      {300, 3000, true, 3000}, {301, 3000, false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busyTries);
    state = {};
    state.busyTries = c.busyTries;
    HistoryFileStore store = StoreWaiting(c.limitMs);
    std::string problem;
    EXPECT_EQ(store.AppendRecord(Numbered(1), problem), c.written);
    EXPECT_EQ(state.nowMs, c.waitedMs);
    if (!c.written) {
      EXPECT_EQ(problem, "another process held /state/history.jsonl.lock for longer than " +
                             std::to_string(c.limitMs) + " ms");
      EXPECT_TRUE(state.files["history.jsonl"].empty());
    }
  }
}

// A read goes on without the lock once the wait ends; a stop ends it at once.
TEST_F(HistoryFileStoreTest, AReadGoesOnWithoutTheLockAndAStopEndsTheWait) {
  state.files["history.jsonl"] = EncodeHistoryLine(Numbered(1)) + "\n";
  state.busyTries = 1000;
  HistoryFileStore store = StoreWaiting(100);
  std::string bytes;
  std::string problem;
  EXPECT_TRUE(store.ReadAll(bytes, problem)) << problem;
  EXPECT_EQ(ParseHistory(bytes).records.size(), 1u);
  EXPECT_EQ(state.nowMs, 100u);

  const int triesBefore = state.tries;
  HistoryFileStore stopped(std::make_unique<MemoryFiles>(state),
                           HistoryLockWait{.limitMs = 600000, .stop = [] { return true; }});
  EXPECT_FALSE(stopped.AppendRecord(Numbered(2), problem));
  EXPECT_EQ(problem, "interrupted while another process held /state/history.jsonl.lock");
  EXPECT_EQ(state.tries, triesBefore + 1);
  EXPECT_EQ(state.nowMs, 100u);
}

// The file is rotated before a record would take it past 1 MiB; a line an
// earlier writer left unfinished is ended first.
TEST_F(HistoryFileStoreTest, RotatesBeforeTheLimitAndEndsAnUnfinishedLine) {
  HistoryFileStore store = StoreWaiting(0);
  state.files["history.jsonl"] = "{\"time\":\"2026";
  ASSERT_TRUE(store.Append(Numbered(0)));
  EXPECT_EQ(ParseHistory(state.files["history.jsonl"]).skipped, 1u);
  EXPECT_EQ(Records("history.jsonl"), std::vector<UpdateRecord>{Numbered(0)});

  // Lines of one length: numbers of three digits.
  state.files.clear();
  const std::size_t line = EncodeHistoryLine(Numbered(100, 1000)).size() + 1;
  const int fit = static_cast<int>(kHistoryRotateBytes / line);
  ASSERT_LT(100 + fit, 1000);
  for (int n = 100; n <= 100 + fit; ++n) ASSERT_TRUE(store.Append(Numbered(n, 1000)));
  EXPECT_EQ(Records("history.jsonl.1").size(), static_cast<std::size_t>(fit));
  EXPECT_LE(state.files["history.jsonl.1"].size(), kHistoryRotateBytes);
  EXPECT_EQ(Records("history.jsonl"), std::vector<UpdateRecord>{Numbered(100 + fit, 1000)});
}

// A copy that cannot be written leaves the history whole and no copy.
TEST_F(HistoryFileStoreTest, AClearThatCannotWriteItsCopyChangesNothing) {
  HistoryFileStore store = StoreWaiting(0);
  ASSERT_TRUE(store.Append(Numbered(1)));
  const auto before = state.files;
  state.failingWrites.insert("history.jsonl.cleared.new");
  std::string cleared;
  std::string problem;
  EXPECT_FALSE(store.Clear(cleared, problem));
  EXPECT_EQ(problem, "history.jsonl.cleared.new could not be written: No space left on device");
  EXPECT_EQ(state.files, before);

  state.failingWrites.clear();
  ASSERT_TRUE(store.Clear(cleared, problem)) << problem;
  EXPECT_EQ(Records("history.jsonl.cleared"), std::vector<UpdateRecord>{Numbered(1)});
  EXPECT_FALSE(state.files.contains("history.jsonl"));
}

}  // namespace
}  // namespace vexo::test
