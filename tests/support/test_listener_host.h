#pragma once

#include <cstdint>

#include "device/device_listener.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// The listener's hidden window on the virtual-time loop: its 500 ms timer
// ticks reach OnListenerTimer and device-node change notices reach
// OnListenerDeviceChange, each as a message of the window, dispatched by
// whatever loop runs. Notices sent while there is no window are lost.
class TestListenerHost final : public ListenerHost {
 public:
  explicit TestListenerHost(VirtualEventLoop& loop) : loop_(loop) {}
  ~TestListenerHost() override;

  ListenerWindowResult CreateListenerWindow() override;
  unsigned StartListenerTimer(unsigned id, unsigned periodMs) override;
  void KillListenerTimer(unsigned id) override;
  void DestroyListenerWindow() override;

  // The system announces a change of device nodes now.
  void NotifyDeviceChange(DeviceChangeKind kind = DeviceChangeKind::kNodesChanged);

  // What the next CreateListenerWindow answers, and whether timers start.
  void SetWindowResult(ListenerWindowResult result) { windowResult_ = result; }
  void FailTimer(bool fail) { failTimer_ = fail; }

  bool HasWindow() const { return target_ != 0; }
  bool TimerRuns(unsigned id) const { return target_ != 0 && loop_.HasTimer(target_, id); }

 private:
  VirtualEventLoop& loop_;
  WindowTarget target_ = 0;
  ListenerWindowResult windowResult_ = ListenerWindowResult::kCreated;
  bool failTimer_ = false;
};

}  // namespace vexo::test
