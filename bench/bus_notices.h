#pragma once

#include <cstdint>

#include "cli/cli_platform.h"
#include "app/ui_services.h"
#include "sim/virtual_bus.h"

namespace vexo {

// The device's notices as the tool waits for them: the in-process bus
// reports its changes when asked; the wait itself is real time.
class BusNotices final : public cli::DeviceNotices {
 public:
  BusNotices(VirtualBus& bus, Clock& clock) : bus_(bus), clock_(clock) {}
  bool WaitForChange(std::uint32_t ms) override {
    if (bus_.RunDue(clock_.NowMs())) return true;
    clock_.SleepMs(ms);
    return bus_.RunDue(clock_.NowMs());
  }

 private:
  VirtualBus& bus_;
  Clock& clock_;
};

}  // namespace vexo
