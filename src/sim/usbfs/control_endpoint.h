#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexo::usbfs {

// The setup packet of one control transfer, decoded.
struct ControlSetup {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;

  bool IsIn() const { return (requestType & 0x80) != 0; }
};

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
  std::vector<std::uint8_t> data;
};

// Endpoint 0 of an emulated device.
//
// Contract: HandleControl answers one control transfer; `outData` holds the
// data stage of an OUT request. It is called on the emulation's worker
// thread, one call at a time and never while the device is off the bus; an
// implementation guards any state it shares with other threads. It must not
// block and must not call back into the testbed.
class ControlEndpoint {
 public:
  virtual ~ControlEndpoint() = default;
  virtual ControlAnswer HandleControl(const ControlSetup& setup,
                                      std::span<const std::uint8_t> outData) = 0;
};

}  // namespace vexo::usbfs
