// The tools' lock and counters between real processes: what the kernel
// keeps consistent, not timing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "device/instance_counter.h"
#include "device/tool_roster.h"
#include "platform/linux/process_lock_linux.h"
#include "platform/linux/shared_counter_linux.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

class ToolRosterLinuxTest : public ::testing::Test {
 protected:
  // Runs `body` in `count` child processes at once; answers whether every
  // one of them returned true.
  static bool InChildren(int count, const std::function<bool()>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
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
        LinuxSharedCounter all(folder.Path()), tools(folder.Path());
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

}  // namespace
}  // namespace vexo::test
