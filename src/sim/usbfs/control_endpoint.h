#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/virtual_device.h"

namespace vexo::usbfs {

// How an emulated device answers one control transfer.
enum class ControlOutcome {
  kComplete,    // done: `data` holds the IN data (at most `length` bytes)
  kStall,       // the device stalls the request
  kLeaveBus,    // done, and then the device restarts: it leaves the bus
  kNoAnswer,    // the device never answers (the host times out)
  kVanish,      // the device leaves the bus with the request still pending
};

struct ControlAnswer {
  ControlOutcome outcome = ControlOutcome::kComplete;
  std::vector<std::uint8_t> data;           // IN: the data answered
  std::optional<std::uint16_t> outTaken;    // OUT: the data bytes taken; all when empty
};

// Endpoint 0 of an emulated device.
//
// Contract: HandleControl answers one control transfer; `outData` holds the
// data stage of an OUT request. It is called on the thread that serves the
// device's node, one call at a time (the testbed's endpoint lock) and never
// while the device is off the bus; an
// implementation guards any state it shares with other threads. It must not
// block and must not call back into the testbed.
class ControlEndpoint {
 public:
  virtual ~ControlEndpoint() = default;
  virtual ControlAnswer HandleControl(const SetupPacket& setup,
                                      std::span<const std::uint8_t> outData) = 0;
  // The device arrives on the bus (plugged in, or back from a restart) and
  // starts afresh. Called under the testbed's endpoint mutex on the thread
  // that brings the device; the same rules as for HandleControl apply.
  virtual void PowerUp() {}
};

}  // namespace vexo::usbfs
