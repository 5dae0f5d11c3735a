// devsim: runs a command with an emulated VEXO device attached. The device
// lives in a umockdev testbed owned by this process; this process and the
// command run with umockdev's preload library, so the command's libusb and
// libudev see the device as if it were plugged in.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devsim_options.h"
#include "sim/virtual_device.h"
#include "usbfs_testbed.h"
#include "virtual_device_endpoint.h"

extern char** environ;

namespace vexo::devsim {
namespace {

constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";
constexpr const char* kAsanLinkOrder = "verify_asan_link_order=0";

bool UnderPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, kPreloadLibrary) != nullptr;
}

// Our environment with umockdev's preload library first. A program built
// with the address sanitizer must then be told not to insist on coming first.
std::vector<std::string> PreloadEnvironment() {
  std::string preload = kPreloadLibrary;
  std::string asanOptions = kAsanLinkOrder;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.starts_with("LD_PRELOAD=")) {
      if (text.size() > 11) preload.append(":").append(text, 11);
    } else if (text.starts_with("ASAN_OPTIONS=")) {
      if (text.size() > 13) asanOptions = text.substr(13) + ":" + kAsanLinkOrder;
    } else {
      environment.push_back(text);
    }
  }
  environment.push_back("LD_PRELOAD=" + preload);
  environment.push_back("ASAN_OPTIONS=" + asanOptions);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the command with the signals this process waits for unblocked and
// at their defaults; answers its process id, or -1 with errno set.
// The command inherits our environment, which holds the preload library and
// the testbed's folder (UMOCKDEV_DIR, set by the testbed).
pid_t Spawn(std::vector<std::string> command, const sigset_t& handled) {
  std::vector<char*> argv = Pointers(command);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &handled);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  int result = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    errno = result;
    return -1;
  }
  return child;
}

// Waits for the command to end, passing termination signals on to it and
// plugging the device in and out on SIGUSR1. Answers the command's exit
// status as a shell would.
int Supervise(pid_t child, const sigset_t& handled, usbfs::UsbfsTestbed& testbed,
              usbfs::UsbfsDeviceId device) {
  for (;;) {
    siginfo_t info;
    int signal = sigwaitinfo(&handled, &info);
    if (signal == SIGUSR1) {
      if (testbed.IsPresent(device)) {
        testbed.Unplug(device);
      } else {
        testbed.Replug(device);
      }
    } else if (signal == SIGCHLD) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) != child) continue;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (signal > 0) {
      kill(child, signal);
    }
  }
}

int Run(const DevsimOptions& options) {
  // Blocked before the testbed starts its threads, so that they inherit the
  // mask and only sigwaitinfo below receives these.
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) sigaddset(&handled, signal);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);

  std::vector<std::unique_ptr<VirtualDevice>> boards;
  std::vector<std::unique_ptr<usbfs::VirtualDeviceEndpoint>> endpoints;
  for (unsigned n = 0; n < options.count; ++n) {
    boards.push_back(std::make_unique<VirtualDevice>(options.kind, options.variant));
    VirtualDevice& board = *boards.back();
    board.SetVersion(options.variant, options.major, options.minor, options.patch);
    if (options.refuseRestart) board.AddFault({BootRequest::kRestart, Fault::kStall});
    if (options.muteAfter) board.StopAnsweringAfter(*options.muteAfter);
    endpoints.push_back(std::make_unique<usbfs::VirtualDeviceEndpoint>(board));
  }
  usbfs::UsbfsTestbed testbed;
  std::vector<usbfs::UsbfsDeviceId> plugged;
  for (std::size_t n = 0; n < endpoints.size(); ++n) {
    usbfs::UsbfsDeviceOptions deviceOptions = endpoints[n]->Options(options.returnDelay);
    if (!options.serial.empty()) deviceOptions.identity.serial = options.serial + std::to_string(n + 1);
    plugged.push_back(testbed.Plug(*endpoints[n], deviceOptions));
  }
  const usbfs::UsbfsDeviceId device = plugged.front();

  pid_t child = Spawn(options.command, handled);
  if (child < 0) {
    std::fprintf(stderr, "devsim: cannot start %s: %s\n", options.command[0].c_str(),
                 std::strerror(errno));
    return 127;
  }
  return Supervise(child, handled, testbed, device);
}

// The testbed's owner must itself run under the preload library: umockdev
// reads the device's properties for its notices through it.
int RestartUnderPreload(char** argv) {
  std::vector<std::string> environment = PreloadEnvironment();
  std::vector<char*> envp = Pointers(environment);
  execve("/proc/self/exe", argv, envp.data());
  std::fprintf(stderr, "devsim: cannot restart under %s: %s\n", kPreloadLibrary, std::strerror(errno));
  return 127;
}

}  // namespace
}  // namespace vexo::devsim

int main(int argc, char** argv) {
  std::string error;
  auto options = vexo::devsim::ParseDevsimOptions({argv + 1, argv + argc}, error);
  if (!options) {
    std::fprintf(stderr, "devsim: %s\n%s", error.c_str(), vexo::devsim::kDevsimUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(vexo::devsim::kDevsimUsage, stdout);
    return 0;
  }
  if (!vexo::devsim::UnderPreload()) return vexo::devsim::RestartUnderPreload(argv);
  return vexo::devsim::Run(*options);
}
