#pragma once

#include <string>
#include <vector>

#include "device/device_listener.h"

namespace vexo::test {

// The listener's window and timer as a test drives them: answers what the
// test sets and records each call ("create", "timer 4711 500", "kill 77",
// "destroy"). Notices and ticks are delivered by calling
// OnListenerDeviceChange and OnListenerTimer directly.
class ScriptedListenerHost final : public ListenerHost {
 public:
  ListenerWindowResult windowResult = ListenerWindowResult::kCreated;
  unsigned timerIdToGive = kListenerTimerId;  // what the system answers; 0: no timer
  std::vector<std::string> calls;

  ListenerWindowResult CreateListenerWindow() override;
  unsigned StartListenerTimer(unsigned id, unsigned periodMs) override;
  void KillListenerTimer(unsigned id) override;
  void DestroyListenerWindow() override;
};

}  // namespace vexo::test
