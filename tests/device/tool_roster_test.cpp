#include "device/tool_roster.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "device/instance_counter.h"
#include "sim/memory_process_lock.h"
#include "sim/memory_process_roll.h"
#include "sim/memory_shared_counter.h"

namespace vexo::test {
namespace {

// Windows and tools of one logon, each a "process" with holders of its own
// over shared counters, locks and rolls.
class Logon {
 public:
  struct Tool {
    Tool(MemoryCounterStore& counters, MemoryLockStore& locks, MemoryRollStore& rolls)
        : all(counters), tools(rolls), lock(locks), roster(all, tools, lock) {}
    // What the system does for a process that is killed: its handles close
    // and its entries go; its counts stay in the counter.
    void Kill() {
      tools.Leave();
      all.Close();
    }
    MemorySharedCounter all;
    MemoryProcessRoll tools;
    MemoryProcessLock lock;
    ToolRoster roster;
  };
  struct Window {
    explicit Window(MemoryCounterStore& counters) : handle(counters) {}
    MemorySharedCounter handle;
    InstanceCounter counter;
  };

  Tool& StartTool() {
    Tool& tool = *toolList.emplace_back(std::make_unique<Tool>(counters, locks, rolls));
    tool.roster.Attach();
    return tool;
  }
  Window& StartWindow() {
    Window& window = *windowList.emplace_back(std::make_unique<Window>(counters));
    window.counter.Attach(window.handle);
    return window;
  }
  static std::int32_t NumberOf(const Tool& tool) {
    std::int32_t value = -1;
    tool.roster.GetInstanceNumber(value);
    return value;
  }
  static std::int32_t NumberOf(const Window& window) {
    std::int32_t value = -1;
    window.counter.GetInstanceNumber(value);
    return value;
  }

  MemoryCounterStore counters;
  MemoryLockStore locks;
  MemoryRollStore rolls;
  std::deque<std::unique_ptr<Tool>> toolList;
  std::deque<std::unique_ptr<Window>> windowList;
};

TEST(ToolRosterTest, ToolsDoNotStopEachOtherButAWindowStopsThemAll) {
  Logon logon;
  Logon::Tool& first = logon.StartTool();
  Logon::Tool& second = logon.StartTool();
  EXPECT_EQ(Logon::NumberOf(first), 1);
  EXPECT_EQ(Logon::NumberOf(second), 1);

  // A window that starts now sees the tools and refuses.
  Logon::Window& window = logon.StartWindow();
  EXPECT_EQ(Logon::NumberOf(window), 2);
  // While that window (or any other application) stays attached, tools refuse.
  EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 2);

  window.counter.Detach();
  EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 1);
}

TEST(ToolRosterTest, AWindowRunningFirstStopsEveryTool) {
  Logon logon;
  Logon::Window& window = logon.StartWindow();
  EXPECT_EQ(Logon::NumberOf(window), 1);
  Logon::Tool& tool = logon.StartTool();
  EXPECT_EQ(Logon::NumberOf(tool), 2);
  EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 2);

  // A refused tool has let go already, under the tools' lock.
  EXPECT_EQ(logon.rolls.Entries(kToolRollName), 0);
  EXPECT_EQ(logon.counters.Find(kInstanceCounterName)->value, 1);
  for (const auto& each : logon.toolList) each->roster.Detach();
  window.counter.Detach();
  EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
  EXPECT_EQ(logon.locks.Acquisitions(kToolLockName), 2u);
}

// Whatever cannot be had, nothing is kept and the tool is not alone.
TEST(ToolRosterTest, ATroubledAttachErrsTowardsRefusing) {
  const std::function<void(Logon::Tool&)> troubles[] = {
      [](Logon::Tool& t) { t.lock.FailAcquire(true); },
      [](Logon::Tool& t) { t.all.FailOpen(true); },
      [](Logon::Tool& t) { t.tools.FailEnter(true); },
      [](Logon::Tool& t) { t.tools.FailCount(true); },
  };
  for (const auto& trouble : troubles) {
    Logon logon;
    Logon::Tool tool(logon.counters, logon.locks, logon.rolls);
    trouble(tool);
    tool.roster.Attach();
    EXPECT_EQ(Logon::NumberOf(tool), 0);
    EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
    EXPECT_EQ(logon.rolls.Entries(kToolRollName), 0);
  }
}

// A tool killed at any moment of its run leaves nothing that makes a later
// tool refuse, or a window go on beside a tool that runs.
TEST(ToolRosterTest, AKilledToolLeavesNothingThatStopsLaterTools) {
  {
    // Killed beside another tool, the first or a later one.
    for (const std::size_t victim : {0u, 1u}) {
      Logon logon;
      logon.StartTool();
      logon.StartTool();
      logon.toolList[victim]->Kill();
      EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 1);
      EXPECT_EQ(Logon::NumberOf(logon.StartWindow()), 2);
      logon.windowList.front()->counter.Detach();
      for (const auto& each : logon.toolList) each->roster.Detach();
      EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
    }
  }
  {
    // The last tool killed while a window keeps the counter open.
    Logon logon;
    Logon::Tool& alone = logon.StartTool();
    Logon::Window& window = logon.StartWindow();
    EXPECT_EQ(Logon::NumberOf(window), 2);
    alone.Kill();
    EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 3);  // the window is there: refused
    window.counter.Detach();
    EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
    EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 1);
    EXPECT_EQ(Logon::NumberOf(logon.StartTool()), 1);
  }
}

}  // namespace
}  // namespace vexo::test
