// redirsim: serves emulated VEXO devices over usbredir, so that a virtual
// machine's USB host controller (QEMU's usb-redir device) enumerates them as
// hardware and its kernel's own USB stack, udev and drivers meet them. It
// takes devsim's device options; the devices are served on unix sockets in
// FOLDER, and a control socket there plugs them in and out:
//
//   redirsim --kind block --count 2 -- /run/bench
//   qemu-system-x86_64 ... -device qemu-xhci,id=xhci
//     -chardev socket,id=d1,path=/run/bench/device-1.sock -device usb-redir,chardev=d1,bus=xhci.0
//     -chardev socket,id=c,path=/run/bench/control.sock -device virtio-serial
//     -device virtserialport,chardev=c,name=vexo.control

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devsim_options.h"
#include "redir_port.h"
#include "sim/virtual_device.h"

namespace vexo::redirsim {
namespace {

constexpr const char* kUsage =
    "usage: redirsim [--kind paged|block] [--variant C] [--version M.m.p] [--return-delay MS]\n"
    "                [--restart accept|refuse] [--mute-after N] [--count N] [--serial PREFIX]\n"
    "                -- FOLDER\n"
    "Serves emulated VEXO devices over usbredir, for QEMU's usb-redir device. The\n"
    "device options are devsim's. Device N is served on FOLDER/device-N.sock (one\n"
    "connection); FOLDER/control.sock takes one command a line and answers \"ok\" or\n"
    "\"error: ...\":\n"
    "  unplug N          device N leaves the bus now\n"
    "  unplug N after K  device N leaves the bus in the middle of its vendor request\n"
    "                    after K more\n"
    "  plug N            device N is plugged in (and starts as after a restart)\n"
    "  stall N           device N stalls its next page write\n"
    "Ends when every device's connection has closed, or on SIGTERM or SIGINT.\n";

// Set by the SIGTERM and SIGINT handler; Run checks it at the top of every pass.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

// Binds a unix stream socket at path and listens; on any failure it prints why and returns -1.
int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminating NUL must fit sun_path, which the memcpy below relies on.
  if (fd < 0 || path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "redirsim: cannot listen on %s: %s\n", path.c_str(),
                 fd < 0 ? std::strerror(errno) : "path too long");
    if (fd >= 0) close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket file left from an earlier run would make bind fail with EADDRINUSE.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    std::fprintf(stderr, "redirsim: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// The connection comes back non-blocking, as Attach expects.
int AcceptNonBlocking(int listener) {
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// A connection to the control socket; fd -1 marks it closed, and Run then drops it.
struct ControlClient {
  int fd = -1;
  std::string pending;  // a command line not yet complete
};

class Server {
 public:
  // Builds one VirtualDevice and one RedirPort per device, numbered from 1; each port keeps a
  // reference to its board.
  Server(const devsim::DevsimOptions& options) {
    for (unsigned n = 0; n < options.count; ++n) {
      auto board = std::make_unique<VirtualDevice>(options.kind, options.variant);
      board->SetVersion(options.variant, options.major, options.minor, options.patch);
      if (options.refuseRestart) board->AddFault({BootRequest::kRestart, Fault::kStall});
      if (options.muteAfter) board->StopAnsweringAfter(*options.muteAfter);
      // An empty prefix leaves every serial empty; prefix "S" gives "S1", "S2" and so on.
      const std::string serial = options.serial.empty() ? "" : options.serial + std::to_string(n + 1);
      ports_.push_back(std::make_unique<RedirPort>(*board, serial, options.returnDelay,
                                                   "device " + std::to_string(n + 1)));
      boards_.push_back(std::move(board));
    }
  }

  void SetVerbose(bool verbose) {
    for (auto& port : ports_) port->SetVerbose(verbose);
  }

  bool Listen(const std::string& folder) {
    for (std::size_t n = 0; n < ports_.size(); ++n) {
      const int fd = redirsim::Listen(folder + "/device-" + std::to_string(n + 1) + ".sock");
      if (fd < 0) return false;
      portListeners_.push_back(fd);
    }
    // Made last: once it is there, every socket is.
    controlListener_ = redirsim::Listen(folder + "/control.sock");
    return controlListener_ >= 0;
  }

  // Each pass polls every port, the control listener and its clients, waiting at most until the
  // earliest port deadline. It returns 0 once every port's connection has ended or a stop signal
  // arrives, and 1 if poll fails.
  int Run() {
    std::vector<bool> ended(ports_.size(), false);
    while (g_stop == 0) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> portAt;  // index in fds of each port's descriptor
      for (std::size_t n = 0; n < ports_.size(); ++n) {
        RedirPort& port = *ports_[n];
        // Until a peer connects, the port's listener is polled instead; readable then means a
        // connection waits to be accepted.
        const int fd = port.Connected() ? port.Fd() : portListeners_[n];
        const short events = static_cast<short>(POLLIN | (port.WantsWrite() ? POLLOUT : 0));
        portAt.push_back(fds.size());
        // A negative fd makes poll skip an ended port and report revents 0, while portAt stays
        // aligned with ports_.
        fds.push_back({ended[n] ? -1 : fd, events, 0});
      }
      fds.push_back({controlListener_, POLLIN, 0});
      for (const ControlClient& client : clients_) fds.push_back({client.fd, POLLIN, 0});

      int timeout = -1;
      const Clock::time_point now = Clock::now();
      for (auto& port : ports_) {
        if (auto deadline = port->NextDeadline()) {
          // Rounding up keeps poll from waking just short of the deadline and spinning; a deadline
          // 2.3 ms away gives 3, one already past gives 0.
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
          const int ms = wait < 0 ? 0 : static_cast<int>(wait);
          timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
      }
      // An interrupted poll goes on, so the loop condition sees g_stop.
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;

      for (std::size_t n = 0; n < ports_.size(); ++n) {
        RedirPort& port = *ports_[n];
        const short revents = fds[portAt[n]].revents;
        if (ended[n] || revents == 0) continue;
        // Only one connection is taken per port; once attached, the port polls that connection.
        if (!port.Connected()) {
          const int fd = AcceptNonBlocking(portListeners_[n]);
          if (fd >= 0) port.Attach(fd);
        } else if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !port.OnReadable()) {
          std::fprintf(stderr, "redirsim: device %zu: the connection ended\n", n + 1);
          ended[n] = true;
        }
      }
      // The control listener sits right after the ports, and the clients follow in clients_ order.
      const std::size_t controlAt = ports_.size();
      if ((fds[controlAt].revents & POLLIN) != 0) {
        const int fd = AcceptNonBlocking(controlListener_);
        if (fd >= 0) clients_.push_back({fd, {}});
      }
      // The bound counts only clients that were polled; one accepted just above sits past them and
      // waits for the next pass.
      for (std::size_t c = 0; c + controlAt + 1 < fds.size(); ++c) {
        if (fds[controlAt + 1 + c].revents != 0) ReadControl(clients_[c]);
      }
      // Closed clients are removed only now, so indices matched fds during the loop above.
      std::erase_if(clients_, [](const ControlClient& client) { return client.fd < 0; });

      for (std::size_t n = 0; n < ports_.size(); ++n) {
        if (ended[n]) continue;
        // Every pass offers the timers the current time, then writes out what the port queued; a
        // failed write ends the port like a closed connection.
        ports_[n]->OnTimers(Clock::now());
        if (ports_[n]->Connected() && !ports_[n]->Flush()) ended[n] = true;
      }
      if (std::find(ended.begin(), ended.end(), false) == ended.end()) return 0;
    }
    return 0;
  }

 private:
  // Reads at most 512 bytes per readiness and answers every complete line in order; end of file or
  // an error other than EAGAIN or EINTR closes the client.
  void ReadControl(ControlClient& client) {
    char buffer[512];
    const ssize_t n = read(client.fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      close(client.fd);
      client.fd = -1;
      return;
    }
    client.pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = client.pending.find('\n')) != std::string::npos) {
      const std::string answer = Command(client.pending.substr(0, end)) + "\n";
      client.pending.erase(0, end + 1);
      // A few bytes on a fresh socket: they fit its buffer.
      if (write(client.fd, answer.data(), answer.size()) < 0) {
        close(client.fd);
        client.fd = -1;
        return;
      }
    }
    // Caps what an unterminated line can hold.
    if (client.pending.size() > 4096) client.pending.clear();
  }

  // The verb comes first, then a device number from 1 to the count: "unplug 2 after 3" calls
  // UnplugAfter(3) on ports_[1]. A missing or out-of-range number gives the usage error before the
  // verb is looked at.
  std::string Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb, after;
    unsigned device = 0, requests = 0;
    words >> verb >> device;
    if (words.fail() || device < 1 || device > ports_.size()) {
      return "error: say unplug N, unplug N after K, plug N or stall N (N from 1 to " +
             std::to_string(ports_.size()) + ")";
    }
    RedirPort& port = *ports_[device - 1];
    // Reading another word fails when the line ends after N, which selects the plain unplug.
    if (verb == "unplug" && (words >> after)) {
      if (after != "after" || !(words >> requests)) return "error: unplug N after K";
      port.UnplugAfter(requests);
    } else if (verb == "unplug") {
      port.Unplug();
    } else if (verb == "plug") {
      port.Plug();
    } else if (verb == "stall") {
      port.StallNextWrite();
    } else {
      return "error: unknown command " + verb;
    }
    // Only accepted commands are logged.
    std::fprintf(stderr, "redirsim: control: %s\n", line.c_str());
    return "ok";
  }

  // Declared before ports_, so the ports are destroyed first while the boards they reference still
  // exist.
  std::vector<std::unique_ptr<VirtualDevice>> boards_;
  std::vector<std::unique_ptr<RedirPort>> ports_;
  std::vector<int> portListeners_;
  int controlListener_ = -1;
  std::vector<ControlClient> clients_;
};

}  // namespace
}  // namespace vexo::redirsim

// An optional -v must come first; the rest goes to devsim's parser, which must leave exactly one
// word after --, the folder. Usage errors exit with 2, a socket that cannot listen with 1.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bool verbose = false;
  if (!arguments.empty() && arguments.front() == "-v") {
    verbose = true;
    arguments.erase(arguments.begin());
  }
  std::string error;
  auto options = vexo::devsim::ParseDevsimOptions(arguments, error);
  if (options && options->command.size() != 1) error = "one FOLDER after --";
  if (!options || options->command.size() != 1) {
    std::fprintf(stderr, "redirsim: %s\n%s", error.c_str(), vexo::redirsim::kUsage);
    return 2;
  }
  // Writing to a closed peer then fails with EPIPE instead of ending the process, so the write in
  // ReadControl and Flush report it.
  signal(SIGPIPE, SIG_IGN);
  // With sa_flags zero there is no SA_RESTART, so a stop signal interrupts poll and Run sees
  // g_stop at once.
  struct sigaction stop{};
  stop.sa_handler = vexo::redirsim::OnStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  vexo::redirsim::Server server(*options);
  server.SetVerbose(verbose);
  if (!server.Listen(options->command.front())) return 1;
  std::fprintf(stderr, "redirsim: %u device(s) served in %s\n", options->count,
               options->command.front().c_str());
  return server.Run();
}
