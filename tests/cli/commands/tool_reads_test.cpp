// What the tool reads to do its work: the image files it opens, and how
// often it lists the devices when several threads ask.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "cli/runs/shared_survey.h"
#include "support/host_file_access.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The host's files, remembering every file opened for reading.
class RecordingFileAccess final : public FileAccess {
 public:
  std::unique_ptr<ReadableFile> OpenRegularFile(const std::filesystem::path& path) override {
    opened.insert(path);
    return host_.OpenRegularFile(path);
  }
  ExistingFile Probe(const std::filesystem::path& path) override { return host_.Probe(path); }
  std::unique_ptr<WritableFile> CreateBeside(const std::filesystem::path& finalPath,
                                             std::filesystem::path& created) override {
    return host_.CreateBeside(finalPath, created);
  }
  std::unique_ptr<WritableFile> OpenExistingForWriting(const std::filesystem::path& path) override {
    return host_.OpenExistingForWriting(path);
  }
  bool ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return host_.ReplaceWith(from, to);
  }
  void Remove(const std::filesystem::path& path) override { host_.Remove(path); }
  TargetCheck CheckTarget(const std::filesystem::path& path) override {
    return host_.CheckTarget(path);
  }
  std::unique_ptr<WorkFolder> CreateWorkFolder(const std::filesystem::path& folder,
                                               std::string& reason) override {
    return host_.CreateWorkFolder(folder, reason);
  }
  void RemoveAbandonedWorkFolders(const std::filesystem::path& folder) override {
    host_.RemoveAbandonedWorkFolders(folder);
  }
  bool PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return host_.PlaceNew(from, to);
  }

  std::set<std::filesystem::path> opened;

 private:
  FileAccess& host_ = HostFileAccess();
};

class NoHistory final : public HistoryStore {
 public:
  bool AppendRecord(const UpdateRecord&, std::string&) override { return true; }
  bool ReadAll(std::string& into, std::string&) override {
    into.clear();
    return true;
  }
  bool Clear(std::string& cleared, std::string&) override {
    cleared.clear();
    return true;
  }
  std::string Location() const override { return "/state/history.jsonl"; }
  std::string ClearedLocation() const override { return "/state/history.jsonl.cleared"; }
};

// Images lie beside the program, as many as a user may keep there: the
// commands that work on the device read none of them, and a write or
// verify reads only the file it was given.
TEST_F(ToolTest, CommandsReadNoImageButTheOneTheyAreGiven) {
  PlugPaged();
  RecordingFileAccess files;
  filesInUse = &files;
  NoHistory store;
  history = &store;
  const auto given = PagedImage("given.bin");
  PagedImage("beside-1.bin");
  PagedImage("beside-2.bin");
  struct Case {
    std::vector<std::string> arguments;
    bool readsTheGivenImage;
  };
  const Case cases[] = {
      {{"list"}, false},
      {{"list", "--json"}, false},
      {{"wait"}, false},
      {{"history"}, false},
      {{"restart"}, false},
      {{"verify", given.string()}, true},
      {{"write", given.string(), "--allow-older"}, true},
  };
  for (const Case& c : cases) {
    files.opened.clear();
    Run(c.arguments);
    if (c.readsTheGivenImage) {
      EXPECT_THAT(files.opened, ElementsAre(given)) << c.arguments.front() << "\n" << err.str();
    } else {
      EXPECT_THAT(files.opened, IsEmpty()) << c.arguments.front() << "\n" << err.str();
    }
  }
}

// A platform list that counts how often it is taken.
class CountingEnumerator final : public InterfaceEnumerator {
 public:
  EnumerationResult InterfaceAt(const InterfaceClass&, std::uint32_t index,
                                InterfaceInfo& info) override {
    ++indexesAsked;
    if (index >= present.size()) return EnumerationResult::kEnd;
    info = present[index];
    return EnumerationResult::kFound;
  }
  bool GetNodeStatus(std::uint32_t, std::uint32_t&) override { return false; }
  std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass&) override {
    ++lists;
    return present;
  }

  std::vector<InterfaceInfo> present;
  std::atomic<int> lists{0};
  std::atomic<int> indexesAsked{0};
};

// Time that moves only when the test says.
class FixedClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override { now += ms; }
  std::uint64_t NowMs() const override { return now; }
  std::atomic<std::uint64_t> now{1000};
};

// Every device's thread asks for the devices at its start and after each
// notice: one list serves them all until the next notice (or a while, for
// a notice that was lost), and a process without notices lists afresh at
// every ask.
TEST(SharedSurveyTest, OneListServesEveryThreadUntilTheNextNotice) {
  CountingEnumerator platform;
  platform.present = {{.path = "a", .deviceInstance = 1, .port = "1-1"},
                      {.path = "b", .deviceInstance = 2, .port = "1-2"}};
  std::atomic<std::uint64_t> notices{0};
  FixedClock clock;
  cli::SharedSurvey survey(
      platform, [&]() -> std::optional<std::uint64_t> { return notices.load(); }, clock);
  const auto askFromThreads = [&](std::size_t present) {
    std::vector<std::thread> threads;
    for (int n = 0; n < 16; ++n) {
      threads.emplace_back([&] {
        cli::SurveyView view(survey);
        InterfaceInfo info;
        for (std::uint32_t index = 0;
             view.InterfaceAt(kVexoInterfaceClass, index, info) == EnumerationResult::kFound;
             ++index) {
        }
        EXPECT_EQ(view.ListInterfaces(kVexoInterfaceClass).size(), present);
      });
    }
    for (std::thread& thread : threads) thread.join();
  };

  askFromThreads(2);
  EXPECT_EQ(platform.lists.load(), 1);
  ++notices;
  platform.present.pop_back();
  askFromThreads(1);
  EXPECT_EQ(platform.lists.load(), 2);
  EXPECT_EQ(platform.indexesAsked.load(), 0);
  // A notice that was lost costs one list after a while.
  clock.now += cli::kSurveyFreshMs - 1;
  askFromThreads(1);
  EXPECT_EQ(platform.lists.load(), 2);
  clock.now += 1;
  askFromThreads(1);
  EXPECT_EQ(platform.lists.load(), 3);

  cli::SharedSurvey deaf(platform, [] { return std::optional<std::uint64_t>(); }, clock);
  cli::SurveyView view(deaf);
  view.ListInterfaces(kVexoInterfaceClass);
  view.ListInterfaces(kVexoInterfaceClass);
  EXPECT_EQ(platform.lists.load(), 5);
}

}  // namespace
}  // namespace vexo::test
