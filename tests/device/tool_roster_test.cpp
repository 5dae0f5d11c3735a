#include "device/tool_roster.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "device/instance_counter.h"
#include "sim/memory_process_lock.h"
#include "sim/memory_shared_counter.h"

namespace vexo::test {
namespace {

// Windows and tools of one logon, each a "process" with holders of its own
// over shared counters and locks.
class Logon {
 public:
  struct Tool {
    Tool(MemoryCounterStore& counters, MemoryLockStore& locks)
        : all(counters), tools(counters), lock(locks), roster(all, tools, lock) {}
    MemorySharedCounter all, tools;
    MemoryProcessLock lock;
    ToolRoster roster;
  };
  struct Window {
    explicit Window(MemoryCounterStore& counters) : handle(counters) {}
    MemorySharedCounter handle;
    InstanceCounter counter;
  };

  Tool& StartTool() {
    Tool& tool = *toolList.emplace_back(std::make_unique<Tool>(counters, locks));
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
  std::deque<std::unique_ptr<Tool>> toolList;
  std::deque<std::unique_ptr<Window>> windowList;
};

TEST(ToolRosterTest, ToolsDoNotStopEachOtherButAWindowStopsThemAll) {
  Logon logon;
  Logon::Tool& first = logon.StartTool();
  Logon::Tool& second = logon.StartTool();
  EXPECT_EQ(Logon::NumberOf(first), 1);
  EXPECT_EQ(Logon::NumberOf(second), 1);

  // A window that starts now sees both tools and refuses.
  Logon::Window& window = logon.StartWindow();
  EXPECT_EQ(Logon::NumberOf(window), 3);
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

  // Every count goes with its process, refused or not; the tools change
  // theirs under the tools' lock each time.
  for (const auto& each : logon.toolList) each->roster.Detach();
  window.counter.Detach();
  EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
  EXPECT_EQ(logon.counters.Find(kToolCounterName), nullptr);
  EXPECT_EQ(logon.locks.Acquisitions(kToolLockName), 4u);
}

TEST(ToolRosterTest, ATroubledAttachErrsTowardsRefusing) {
  Logon logon;
  {
    // No lock: nothing is counted, and the tool is not alone.
    Logon::Tool tool(logon.counters, logon.locks);
    tool.lock.FailAcquire(true);
    tool.roster.Attach();
    EXPECT_EQ(Logon::NumberOf(tool), 0);
    EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
  }
  {
    // No counter of its own: as a window, alone only when nobody else is.
    Logon::Tool& other = logon.StartTool();
    Logon::Tool tool(logon.counters, logon.locks);
    tool.tools.FailOpen(true);
    tool.roster.Attach();
    EXPECT_EQ(Logon::NumberOf(tool), 2);
    other.roster.Detach();
    tool.roster.Detach();
    EXPECT_EQ(logon.counters.Find(kInstanceCounterName), nullptr);
  }
  {
    Logon::Tool tool(logon.counters, logon.locks);
    tool.all.FailOpen(true);
    tool.roster.Attach();
    EXPECT_EQ(Logon::NumberOf(tool), 0);
    EXPECT_EQ(logon.counters.Find(kToolCounterName), nullptr);
  }
}

}  // namespace
}  // namespace vexo::test
