// Plugs devsim's device in and out quickly while clients of its notices come
// and go, then while a client does not read them, and checks that the device
// is still seen leaving and coming back. Run under devsim by its tests:
//
//   devsim_churn TOOL TOGGLES HELD_TOGGLES
//
// toggles the device (SIGUSR1 to devsim, its parent) TOGGLES times every
// 20 ms while `TOOL list` runs one after the other, then HELD_TOGGLES times
// while a udev monitor of its own is left unread, as a stopped program's is.
// Prints "toggles T runs R tool-crashes C" (T signals sent) and, once the
// device has been seen to leave and return, "seen leaving and returning".
// Exits 0 when all of that happened with devsim alive throughout.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "device/interface_enumerator.h"
#include "platform/linux/udev_change_monitor.h"
#include "platform/linux/udev_interface_enumerator.h"

extern char** environ;

namespace {

using namespace vexo;

constexpr long kToggleNs = 20'000'000;

// devsim, as it was when we started: a parent that has changed is not
// devsim any more and gets no signal.
pid_t devsim = 0;

bool DevsimAlive() { return getppid() == devsim; }

int Toggle(int times) {
  int done = 0;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (; done < times && DevsimAlive(); ++done) {
    kill(devsim, SIGUSR1);
    next.tv_nsec += kToggleNs;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  return done;
}

// One run of `tool list`, its output read and dropped. False when it ended
// by a signal.
bool RunTool(const std::string& tool) {
  int out[2];
  if (pipe(out) != 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string list = "list";
  std::string program = tool;
  char* argv[] = {program.data(), list.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char chunk[512];
  while (read(out[0], chunk, sizeof chunk) > 0) {
  }
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child) return true;
  return !WIFSIGNALED(status);
}

bool Listed(UdevInterfaceEnumerator& enumerator) {
  InterfaceInfo info;
  return enumerator.InterfaceAt(kVexoInterfaceClass, 0, info) == EnumerationResult::kFound;
}

// Waits for notices until the device is listed (or is not). The limit only
// keeps a broken run from hanging.
bool WaitForListing(UdevChangeMonitor& monitor, UdevInterfaceEnumerator& enumerator, bool listed) {
  for (int notices = 0; notices < 20; ++notices) {
    pollfd entry{monitor.FileDescriptor(), POLLIN, 0};
    if (poll(&entry, 1, 5000) != 1) return false;
    monitor.DrainChanges();
    if (Listed(enumerator) == listed) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  devsim = getppid();
  const std::string tool = argv[1];
  const int toggles = std::atoi(argv[2]);
  const int held = std::atoi(argv[3]);

  std::atomic<bool> toggling{true};
  int toggled = 0;
  std::thread toggler([&] {
    toggled = Toggle(toggles);
    toggling = false;
  });
  int runs = 0;
  int crashes = 0;
  while (toggling) {
    ++runs;
    if (!RunTool(tool)) ++crashes;
  }
  toggler.join();

  // A client that does not read: its queue fills after a few notices.
  UdevChangeMonitor unread;
  UdevInterfaceEnumerator enumerator;
  toggled += Toggle(held);
  std::printf("toggles %d runs %d tool-crashes %d\n", toggled, runs, crashes);
  if (!DevsimAlive()) return 3;

  // Once devsim has handled the last toggle, whichever way round the device
  // is (signals sent close together may merge), it must be seen to change.
  UdevChangeMonitor monitor;
  for (pollfd entry{monitor.FileDescriptor(), POLLIN, 0}; poll(&entry, 1, 500) == 1;) {
    monitor.DrainChanges();
  }
  const bool listed = Listed(enumerator);
  Toggle(1);
  if (!WaitForListing(monitor, enumerator, !listed)) return 5;
  Toggle(1);
  if (!WaitForListing(monitor, enumerator, listed)) return 6;
  std::printf("seen leaving and returning\n");
  return DevsimAlive() ? 0 : 3;
}
