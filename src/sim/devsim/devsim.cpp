// devsim: runs a command with an emulated VEXO device attached. The device
// lives in a umockdev testbed owned by this process; this process and the
// command run with umockdev's preload library, so the command's libusb and
// libudev see the device as if it were plugged in.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The devices by the port they sit on: each keeps the port it was plugged
// into, 1-1 for the first.
class Rack {
 public:
  Rack(usbfs::UsbfsTestbed& testbed, std::vector<usbfs::UsbfsDeviceId> devices)
      : testbed_(testbed), devices_(std::move(devices)) {}

  // Unplugs the device, or plugs it back in.
  void Toggle(usbfs::UsbfsDeviceId device) {
    if (testbed_.IsPresent(device)) {
      testbed_.Unplug(device);
    } else {
      testbed_.Replug(device);
    }
  }
  void Toggle() { Toggle(devices_.front()); }

  // One line of the control pipe: "unplug PORT", "plug PORT" or "PORT".
  // Anything else, or a port with no device, is passed over.
  void Obey(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    std::optional<bool> plug;
    for (const auto& [word, wanted] : {std::pair{"unplug ", false}, std::pair{"plug ", true}}) {
      if (line.starts_with(word)) {
        plug = wanted;
        line.remove_prefix(std::strlen(word));
      }
    }
    for (std::size_t n = 0; n < devices_.size(); ++n) {
      if (line != "1-" + std::to_string(n + 1)) continue;
      const usbfs::UsbfsDeviceId device = devices_[n];
      if (!plug) {
        Toggle(device);
      } else if (*plug && !testbed_.IsPresent(device)) {
        testbed_.Replug(device);
      } else if (!*plug && testbed_.IsPresent(device)) {
        testbed_.Unplug(device);
      }
    }
  }

 private:
  usbfs::UsbfsTestbed& testbed_;
  std::vector<usbfs::UsbfsDeviceId> devices_;
};

// Reads what waits in the control pipe and obeys each whole line.
void ReadControl(int control, std::string& pending, Rack& rack) {
  char buffer[512];
  for (;;) {
    const ssize_t got = read(control, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    rack.Obey(std::string_view(pending).substr(0, end));
    pending.erase(0, end + 1);
  }
  if (pending.size() > 4096) pending.clear();  // no line is that long
}

// Waits for the command to end, passing termination signals on to it,
// plugging the first device in and out on SIGUSR1 and obeying the control
// pipe (-1: none). Answers the command's exit status as a shell would.
int Supervise(pid_t child, const sigset_t& handled, Rack& rack, int control) {
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
  if (signals < 0) {
    std::fprintf(stderr, "devsim: cannot watch signals: %s\n", std::strerror(errno));
    kill(child, SIGTERM);
  }
  std::string pending;
  for (;;) {
    pollfd watched[2] = {{signals, POLLIN, 0}, {control, POLLIN, 0}};
    if (poll(watched, control >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (control >= 0 && (watched[1].revents & POLLIN) != 0) ReadControl(control, pending, rack);
    if ((watched[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (signal == SIGUSR1) {
      rack.Toggle();
    } else if (signal == SIGCHLD) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) != child) continue;
      close(signals);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      kill(child, signal);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The control pipe, made new at `path`: open for reading and writing, so
// that it never reads an end when a writer closes it. -1 when it cannot be
// made (something is there already).
int MakeControl(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return -1;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) unlink(path.c_str());
  return fd;
}

int Run(const DevsimOptions& options) {
  // Blocked before the testbed starts its threads, so that they inherit the
  // mask and only the signal descriptor of Supervise receives these.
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
  Rack rack(testbed, plugged);
  int control = -1;
  if (!options.control.empty()) {
    control = MakeControl(options.control);
    if (control < 0) {
      std::fprintf(stderr, "devsim: cannot make the control pipe %s: %s\n",
                   options.control.c_str(), std::strerror(errno));
      return 2;
    }
  }

  pid_t child = Spawn(options.command, handled);
  int status = 127;
  if (child < 0) {
    std::fprintf(stderr, "devsim: cannot start %s: %s\n", options.command[0].c_str(),
                 std::strerror(errno));
  } else {
    status = Supervise(child, handled, rack, control);
  }
  if (control >= 0) {
    close(control);
    unlink(options.control.c_str());
  }
  return status;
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
