// The tools' lock, counter and rolls between real processes: what the
// kernel keeps consistent, and what it takes away with a killed process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "cli/runs/shared_marker.h"
#include "device/instance_counter.h"
#include "device/tool_roster.h"
#include "platform/linux/process_lock_linux.h"
#include "platform/linux/process_roll_linux.h"
#include "platform/linux/shared_counter_linux.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

class ToolRosterLinuxTest : public ::testing::Test {
 protected:
  // Runs `body` in `count` child processes at once; answers whether every
  // one of them returned true.
  static bool InChildren(int count, const std::function<bool()>& body) {
    return AtOnce(std::vector<std::function<bool()>>(count, body));
  }
  // Runs each body in a child process of its own, all at once.
  static bool AtOnce(const std::vector<std::function<bool()>>& bodies) {
    std::vector<pid_t> children;
    for (const auto& body : bodies) {
      const pid_t child = fork();
      if (child < 0) return false;
      if (child == 0) _exit(body() ? 0 : 1);
      children.push_back(child);
    }
    bool allPassed = true;
    for (pid_t child : children) {
      int status = 0;
      allPassed = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0 && allPassed;
    }
    return allPassed;
  }

  // Tools attaching and detaching in many processes at once, each time
  // checking the number it got.
  bool ToolsAlwaysNumbered(std::int32_t expected) {
    return InChildren(4, [&] {
      for (int round = 0; round < 300; ++round) {
        LinuxSharedCounter all(folder.Path());
        LinuxProcessRoll tools(folder.Path());
        LinuxProcessLock lock(folder.Path());
        ToolRoster roster(all, tools, lock);
        roster.Attach();
        std::int32_t number = 0;
        roster.GetInstanceNumber(number);
        if (number != expected) return false;
      }
      return true;
    });
  }

  TempDir folder;
};

TEST_F(ToolRosterLinuxTest, TheLockKeepsOtherProcessesOutUntilItsHolderLetsGo) {
  // A count kept in a plain file, read and written back under the lock:
  // no increment of another process comes in between.
  const std::filesystem::path file = folder.Path() / "count";
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(InChildren(4, [&] {
    LinuxProcessLock lock(folder.Path());
    for (int round = 0; round < 500; ++round) {
      if (!lock.Acquire(kToolLockName)) return false;
      int value = 0;
      if (pread(fd, &value, sizeof value, 0) < 0) value = 0;
      ++value;
      const bool written = pwrite(fd, &value, sizeof value, 0) == sizeof value;
      lock.Release();
      if (!written) return false;
    }
    return true;
  }));
  int value = 0;
  ASSERT_EQ(pread(fd, &value, sizeof value, 0), static_cast<ssize_t>(sizeof value));
  close(fd);
  EXPECT_EQ(value, 2000);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / "com-ambrelo-vexo-tools-lock.lock"));
}

TEST_F(ToolRosterLinuxTest, AHolderThatDiesWithoutReleasingFreesTheLock) {
  EXPECT_TRUE(InChildren(1, [&] {
    LinuxProcessLock lock(folder.Path());
    if (!lock.Acquire(kToolLockName)) return false;
    _exit(0);  // no release, no destructors
  }));
  LinuxProcessLock lock(folder.Path());
  EXPECT_TRUE(lock.Acquire(kToolLockName));
}

TEST_F(ToolRosterLinuxTest, ToolsInManyProcessesAreAloneUnlessAWindowIsAttached) {
  EXPECT_TRUE(ToolsAlwaysNumbered(1));

  LinuxSharedCounter windowHandle(folder.Path());
  InstanceCounter window;
  window.Attach(windowHandle);
  EXPECT_TRUE(ToolsAlwaysNumbered(2));
  window.Detach();
}

// The marker's value as a file that every process of the test writes.
class FileMarker final : public MarkerStore {
 public:
  explicit FileMarker(std::filesystem::path file) : file_(std::move(file)) {}
  bool SetValue(const std::string&, const std::string&, std::uint32_t value) override {
    std::ofstream(file_, std::ios::trunc) << value;
    return true;
  }
  std::string Value() const {
    std::string value;
    std::ifstream(file_) >> value;
    return value;
  }

 private:
  std::filesystem::path file_;
};

// A tool process as the tool's main makes it, over the test's folder.
struct Tool {
  Tool(const std::filesystem::path& folder, MarkerStore& markers)
      : all(folder), tools(folder), marking(folder), lock(folder),
        roster(all, tools, lock), marker(markers, marking, lock) {
    roster.Attach();
  }
  std::int32_t Number() const {
    std::int32_t value = 0;
    roster.GetInstanceNumber(value);
    return value;
  }
  LinuxSharedCounter all;
  LinuxProcessRoll tools, marking;
  LinuxProcessLock lock;
  ToolRoster roster;
  cli::SharedMarker marker;
};

// A tool killed with SIGKILL while it marks, beside a tool that goes on: the
// killed one counts nowhere at once; a tool and a window that start then
// meet only the tool still running, and the marker goes to 0 when that one
// ends.
TEST_F(ToolRosterLinuxTest, AToolKilledMidRunLeavesNothingThatLaterRunsMeet) {
  FileMarker markers(folder.Path() / "marker");
  Tool running(folder.Path(), markers);
  ASSERT_EQ(running.Number(), 1);
  std::optional<cli::SharedMarker::Hold> run;
  run.emplace(running.marker).SetValue(kServiceKeyPath, kUpdaterMarkerName, 1);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    Tool tool(folder.Path(), markers);
    cli::SharedMarker::Hold hold(tool.marker);
    hold.SetValue(kServiceKeyPath, kUpdaterMarkerName, 1);
    const char told = tool.Number() == 1 ? 'y' : 'n';
    if (write(ready[1], &told, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char told = 0;
  ASSERT_EQ(read(ready[0], &told, 1), 1);
  EXPECT_EQ(told, 'y');
  kill(killed, SIGKILL);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  close(ready[0]);
  close(ready[1]);

  int others = -1;
  ASSERT_TRUE(running.tools.CountOthers(kToolRollName, others));
  EXPECT_EQ(others, 0);
  ASSERT_TRUE(running.marking.CountOthers(cli::kMarkingToolsName, others));
  EXPECT_EQ(others, 0);
  // A tool and a window then, both running at once: the tool goes on, the
  // window refuses. The tool starts first, as a window that starts first
  // rightly stops a tool.
  int started[2];
  int windowDone[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(windowDone), 0);
  EXPECT_TRUE(AtOnce({[&] {
                        const Tool tool(folder.Path(), markers);
                        const bool first = tool.Number() == 1;
                        char byte = 0;
                        return write(started[1], &byte, 1) == 1 && read(windowDone[0], &byte, 1) == 1 &&
                               first;
                      },
                      [&] {
                        char byte = 0;
                        const bool toolStarted = read(started[0], &byte, 1) == 1;
                        LinuxSharedCounter handle(folder.Path());
                        InstanceCounter window;
                        window.Attach(handle);
                        std::int32_t number = 0;
                        window.GetInstanceNumber(number);
                        return write(windowDone[1], &byte, 1) == 1 && toolStarted && number >= 2;
                      }}));
  for (int end : {started[0], started[1], windowDone[0], windowDone[1]}) close(end);

  run.reset();
  EXPECT_EQ(markers.Value(), "0");
  running.roster.Detach();
  LinuxSharedCounter handle(folder.Path());
  InstanceCounter window;
  window.Attach(handle);
  std::int32_t number = 0;
  window.GetInstanceNumber(number);
  EXPECT_EQ(number, 1);  // nothing of the tools is left
}

}  // namespace
}  // namespace vexo::test
