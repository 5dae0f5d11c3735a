#pragma once

#include <cstdint>

#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "support/test_listener_host.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// Puts the virtual bus on the loop's time: devices returning after a
// restart come back when virtual time reaches them, and every change of the
// bus (plug, unplug, a departure on restart, a return) sends the listener's
// window a device-node change notice, as the system would.
class BusOnLoop {
 public:
  BusOnLoop(VirtualEventLoop& loop, VirtualBus& bus, TestListenerHost& host);

  // The user plugs or unplugs a device at a virtual time.
  void PlugAt(std::uint64_t time, VirtualDevice& device);
  void UnplugAt(std::uint64_t time, VirtualDevice& device);

 private:
  VirtualEventLoop& loop_;
  VirtualBus& bus_;
  TestListenerHost& host_;
};

}  // namespace vexo::test
