/*
 * Records each listener-host call as a short text in calls, in order, and answers the window
 * result and timer id the test set; nothing is created or scheduled.
 */
#include "support/scripted_listener_host.h"

namespace vexo::test {

ListenerWindowResult ScriptedListenerHost::CreateListenerWindow() {
  calls.push_back("create");
  return windowResult;
}

unsigned ScriptedListenerHost::StartListenerTimer(unsigned id, unsigned periodMs) {
  calls.push_back("timer " + std::to_string(id) + " " + std::to_string(periodMs));
  return timerIdToGive;
}

void ScriptedListenerHost::KillListenerTimer(unsigned id) {
  calls.push_back("kill " + std::to_string(id));
}

void ScriptedListenerHost::DestroyListenerWindow() { calls.push_back("destroy"); }

}  // namespace vexo::test
