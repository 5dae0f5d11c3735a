// Several updaters at once: the tool beside windows and other tools, and
// the running marker they share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "cli/runs/claiming_driver.h"
#include "cli/runs/shared_marker.h"
#include "device/driver_functions.h"
#include "device/instance_counter.h"
#include "device/tool_roster.h"
#include "sim/memory_process_lock.h"
#include "sim/memory_process_roll.h"
#include "sim/memory_shared_counter.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The shared state of one logon.
struct Logon {
  MemoryCounterStore counters;
  MemoryLockStore locks;
  MemoryRollStore rolls;
};

// A tool process of the logon: its counter, rolls and lock, its roster and
// marker, as the tool's main makes them.
struct ToolProcess {
  ToolProcess(Logon& logon, MarkerStore& markers)
      : all(logon.counters),
        tools(logon.rolls),
        marking(logon.rolls),
        lock(logon.locks),
        roster(all, tools, lock),
        marker(markers, marking, lock) {
    roster.Attach();
  }
  std::int32_t Number() const {
    std::int32_t value = 0;
    roster.GetInstanceNumber(value);
    return value;
  }
  // What the system does for a process that is killed: its handles close
  // and its entries go; its counts stay, and it writes nothing more.
  void Kill() {
    tools.Leave();
    marking.Leave();
    all.Close();
  }
  MemorySharedCounter all;
  MemoryProcessRoll tools, marking;
  MemoryProcessLock lock;
  ToolRoster roster;
  cli::SharedMarker marker;
};

class ToolUpdatersTest : public ToolTest {
 protected:
  ToolUpdatersTest() {
    markers.CreateKey(kServiceKeyPath);
    sharedMarker = &self.marker;
  }
  // Runs the tool as the process `self`, with the number its roster gave.
  int RunSelf(const std::vector<std::string>& arguments) {
    instanceNumber = self.Number();
    return Run(arguments);
  }
  bool Marks(cli::SharedMarker::Hold& hold, std::uint32_t value) {
    return hold.SetValue(kServiceKeyPath, kUpdaterMarkerName, value);
  }

  Logon logon;
  ToolProcess self{logon, markers};
};

TEST_F(ToolUpdatersTest, AToolRunsBesideOtherToolsButNotBesideAWindow) {
  PlugPaged();
  ToolProcess other(logon, markers);
  EXPECT_EQ(RunSelf({"list"}), 0) << err.str();

  MemorySharedCounter windowHandle(logon.counters);
  InstanceCounter window;
  window.Attach(windowHandle);
  std::int32_t windowNumber = 0;
  window.GetInstanceNumber(windowNumber);
  EXPECT_NE(windowNumber, 1);  // the window refuses beside tools

  // A window (or any other application) that stays attached, refused or
  // not, keeps tools out, as ever.
  ToolProcess late(logon, markers);
  EXPECT_EQ(late.Number(), 2);
  instanceNumber = late.Number();
  EXPECT_EQ(Run({"list"}), 4);
  EXPECT_THAT(err.str(), HasSubstr("another updater window or application is running and holds "
                                   "the devices"));
}

TEST_F(ToolUpdatersTest, AToolAloneWritesTheMarkerAsTheWindowDoes) {
  PlugPaged();
  EXPECT_EQ(RunSelf({"list"}), 0) << err.str();

  EXPECT_EQ(markers.WrittenValues().front(), 1u);
  EXPECT_EQ(markers.WrittenValues().back(), 0u);
  EXPECT_EQ(logon.rolls.Entries(cli::kMarkingToolsName), 0);
}

TEST_F(ToolUpdatersTest, TheFirstInMarksAndOnlyTheLastOutClears) {
  PlugPaged();
  ToolProcess other(logon, markers);
  cli::SharedMarker::Hold otherRun(other.marker);
  Marks(otherRun, 1);

  EXPECT_EQ(RunSelf({"write", PagedImage().string()}), 0) << err.str();
  EXPECT_THAT(markers.WrittenValues(), Not(Contains(0u)));  // the other still runs

  otherRun.Leave();
  EXPECT_EQ(markers.WrittenValues().back(), 0u);
}

TEST_F(ToolUpdatersTest, AToolThatStartsDuringARunKeepsTheMarkerAfterIt) {
  PlugPaged();
  ToolProcess other(logon, markers);
  std::optional<cli::SharedMarker::Hold> otherRun;
  time.At(100, [&] { Marks(otherRun.emplace(other.marker), 1); });

  EXPECT_EQ(RunSelf({"restart"}), 0) << err.str();
  ASSERT_TRUE(otherRun);
  EXPECT_EQ(markers.WrittenValues().back(), 1u);

  // Alone now, the other's own exit writes 0 as the window's does.
  Marks(*otherRun, 0);
  EXPECT_EQ(markers.WrittenValues().back(), 0u);
}

TEST_F(ToolUpdatersTest, ARefusedRunNeitherMarksNorClears) {
  PlugPaged();
  ToolProcess other(logon, markers);
  cli::SharedMarker::Hold otherRun(other.marker);
  Marks(otherRun, 1);

  instanceNumber = 2;  // a window is attached
  EXPECT_EQ(Run({"list"}), 4);
  otherRun.Leave();

  EXPECT_THAT(markers.WrittenValues(), ElementsAre(1u, 0u));
}

// A tool killed while it marks no longer counts: the last one still running
// writes the 0, and nothing it left makes a later tool refuse.
TEST_F(ToolUpdatersTest, AToolKilledMidRunLeavesTheMarkerToTheLastOneRunning) {
  PlugPaged();
  ToolProcess killed(logon, markers);
  cli::SharedMarker::Hold killedRun(killed.marker);
  Marks(killedRun, 1);
  killed.Kill();

  EXPECT_EQ(ToolProcess(logon, markers).Number(), 1);
  EXPECT_EQ(RunSelf({"write", PagedImage().string()}), 0) << err.str();
  EXPECT_EQ(markers.WrittenValues().back(), 0u);
  EXPECT_EQ(logon.rolls.Entries(cli::kMarkingToolsName), 0);
}

// A refused start-up says why on the device's lines, beside the window's
// own text.
TEST_F(ToolUpdatersTest, ARefusalForAWindowSaysSo) {
  PlugPaged();
  instanceNumber = 2;
  EXPECT_EQ(Run({"write", PagedImage().string()}), 4);
  EXPECT_THAT(err.str(), HasSubstr("another updater window or application is running and holds "
                                   "the devices"));
  EXPECT_THAT(err.str(),
              HasSubstr("vexo-fwtool: another updater window or application is running"));
}

// Another run's look at a device (a `list`) holds its claim for a moment: a
// write that starts then waits it out; a list says busy at once where a
// procedure holds the device.
TEST_F(ToolTest, WorkOnADeviceWaitsOutAMomentaryClaimAndAListDoesNot) {
  PlugPaged();
  driver.HoldFlashAccess(FlashHolder::kLooks);
  time.At(3 * cli::kClaimRetryMs, [this] { driver.HoldFlashAccess(FlashHolder::kNobody); });
  EXPECT_EQ(Run({"write", PagedImage().string()}), 0) << err.str();
  EXPECT_GE(time.NowMs(), 3 * cli::kClaimRetryMs);

  driver.FailFunction(driver_function::kPrepareFlashAccess, 1);
  const std::uint64_t before = time.NowMs();
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("busy: another updater holds it"));
  EXPECT_LT(time.NowMs() - before, cli::kClaimRetryMs);
}

// What a store sees from runs of one process on several threads: a 0
// never arrives while another run marks.
class WatchingStore final : public MarkerStore {
 public:
  bool SetValue(const std::string&, const std::string&, std::uint32_t value) override {
    const int others = marking.load() - (selfMarks ? 1 : 0);
    if (value == 0 && others > 0) ++zeroWhileMarked;
    last = value;
    return true;
  }
  std::atomic<int> marking{0};
  std::atomic<int> zeroWhileMarked{0};
  std::atomic<std::uint32_t> last{7};
  static thread_local bool selfMarks;
};
thread_local bool WatchingStore::selfMarks = false;

TEST(SharedMarkerThreadsTest, RunsOnThreadsClearOnlyAsTheLastLeaves) {
  WatchingStore store;
  MemoryRollStore rolls;
  MemoryLockStore locks;
  MemoryProcessRoll marking(rolls);
  MemoryProcessLock lock(locks);
  cli::SharedMarker shared(store, marking, lock);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        cli::SharedMarker::Hold run(shared);
        run.SetValue(kServiceKeyPath, kUpdaterMarkerName, 1);
        ++store.marking;
        WatchingStore::selfMarks = true;
        run.SetValue(kServiceKeyPath, kUpdaterMarkerName, 0);
        run.SetValue(kServiceKeyPath, kUpdaterMarkerName, 1);
        run.SetValue(kServiceKeyPath, kUpdaterMarkerName, 0);
        WatchingStore::selfMarks = false;
        --store.marking;
        run.Leave();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(store.zeroWhileMarked.load(), 0);
  EXPECT_EQ(store.last.load(), 0u);
  EXPECT_EQ(rolls.Entries(cli::kMarkingToolsName), 0);
}

}  // namespace
}  // namespace vexo::test
