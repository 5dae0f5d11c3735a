#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "control_endpoint.h"

namespace vexo::test {

// One request as an emulated device received it.
struct ReceivedControl {
  SetupPacket setup;
  std::vector<std::uint8_t> outData;
};

inline usbfs::ControlAnswer Answer(usbfs::ControlOutcome outcome,
                                   std::vector<std::uint8_t> data = {}) {
  usbfs::ControlAnswer answer;
  answer.outcome = outcome;
  answer.data = std::move(data);
  return answer;
}

// Endpoint 0 that answers from a script: each request takes the next
// scripted answer, or completes with no data when the script is empty.
// Used under the testbed's endpoint mutex.
class ScriptedEndpoint final : public usbfs::ControlEndpoint {
 public:
  void Script(usbfs::ControlAnswer answer) { script_.push_back(std::move(answer)); }

  usbfs::ControlAnswer HandleControl(const SetupPacket& setup,
                                     std::span<const std::uint8_t> outData) override {
    received_.push_back({setup, {outData.begin(), outData.end()}});
    if (script_.empty()) return {};
    usbfs::ControlAnswer answer = std::move(script_.front());
    script_.pop_front();
    return answer;
  }

  const std::vector<ReceivedControl>& Received() const { return received_; }

 private:
  std::deque<usbfs::ControlAnswer> script_;
  std::vector<ReceivedControl> received_;
};

}  // namespace vexo::test
