#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/virtual_device.h"

struct usbredirparser;
struct usb_redir_control_packet_header;

namespace vexo::redirsim {

using Clock = std::chrono::steady_clock;

// One emulated device on one usbredir connection: the "usb-host" side that
// QEMU's usb-redir device talks to, so that the guest's host controller
// enumerates the device as it would a real one. Descriptors and standard
// requests are answered here; vendor requests go to the VirtualDevice, and
// its answers become what the guest's kernel sees: a stall (also after an
// OUT data stage), no answer at all until the kernel cancels the request, a
// device that leaves the bus with the request pending, or one that restarts
// and comes back after the return delay.
class RedirPort {
 public:
  RedirPort(VirtualDevice& device, std::string serial, std::chrono::milliseconds returnDelay,
            std::string name);
  ~RedirPort();
  RedirPort(const RedirPort&) = delete;
  RedirPort& operator=(const RedirPort&) = delete;

  // Takes the accepted connection (non-blocking) and greets the peer; the
  // device is plugged in once the peer has answered.
  void Attach(int fd);
  int Fd() const { return fd_; }
  bool Connected() const { return fd_ >= 0; }
  bool WantsWrite() const;
  // Reads what the peer sent and answers it; false once the connection ended.
  bool OnReadable();
  bool Flush();
  // The next moment a timer of this port is due, if any.
  std::optional<Clock::time_point> NextDeadline() const;
  void OnTimers(Clock::time_point now);

  // Control from the test.
  bool Present() const { return present_; }
  // Leaves the bus now; a pending request gets no answer.
  void Unplug();
  // Leaves the bus in the middle of the vendor request after `requests` more.
  void UnplugAfter(unsigned requests) { unplugAfter_ = requests; }
  // Plugged in: the boot code starts (staged blocks are installed), then the
  // device connects.
  void Plug();
  // The next page write is refused with a stall after its data stage.
  void StallNextWrite();
  // Every request and answer on standard error.
  void SetVerbose(bool verbose) { verbose_ = verbose; }

 private:
  struct Callbacks;  // the parser's entry points
  friend struct Callbacks;

  void Connect();
  void Disconnect();
  int ReadSome(std::uint8_t* data, int count);
  int WriteSome(const std::uint8_t* data, int count);
  std::vector<std::uint8_t> Descriptors() const;
  bool AnswerStandard(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                      std::vector<std::uint8_t>& reply) const;
  void AnswerControl(std::uint64_t id, const usb_redir_control_packet_header& request,
                     std::uint8_t* data, int length);

  VirtualDevice& device_;
  std::string serial_;
  std::chrono::milliseconds returnDelay_;
  std::string name_;
  int fd_ = -1;
  usbredirparser* parser_ = nullptr;
  bool verbose_ = false;
  bool helloSeen_ = false;
  bool present_ = false;         // connected to the bus (as the peer sees it)
  bool wantPresent_ = true;      // plugged in by the test
  bool awaitingAck_ = false;     // disconnect sent, its acknowledgement not yet back
  std::optional<Clock::time_point> leaveAt_;   // a restart leaves the bus then
  std::optional<Clock::time_point> returnAt_;  // ... and comes back then
  std::optional<unsigned> unplugAfter_;
  std::uint8_t configuration_ = 0;
  std::set<std::uint64_t> unanswered_;  // requests the device left without an answer
};

}  // namespace vexo::redirsim
