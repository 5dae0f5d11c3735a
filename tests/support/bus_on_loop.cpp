/*
 * Ties the virtual bus to the event loop. The bus reads the loop's clock, and the loop asks the
 * bus for its next due time and runs it. Each change RunDue reports is passed to the host as a
 * device-change notice. Plugs and unplugs are scheduled as loop events.
 */
#include "support/bus_on_loop.h"

namespace vexo::test {

BusOnLoop::BusOnLoop(VirtualEventLoop& loop, VirtualBus& bus, TestListenerHost& host)
    : loop_(loop), bus_(bus), host_(host) {
  bus_.SetTimeSource([this] { return loop_.Now(); });
  loop_.AddWorldSource([this] { return bus_.NextDueMs(); },
                       [this](std::uint64_t now) {
                         if (bus_.RunDue(now)) host_.NotifyDeviceChange();
                       });
}

void BusOnLoop::PlugAt(std::uint64_t time, VirtualDevice& device) {
  // The device is captured by reference, so it must outlive the scheduled event.
  loop_.AtTime(time, [this, &device] { bus_.Plug(device); });
}

void BusOnLoop::UnplugAt(std::uint64_t time, VirtualDevice& device) {
  loop_.AtTime(time, [this, &device] { bus_.Unplug(device); });
}

}  // namespace vexo::test
