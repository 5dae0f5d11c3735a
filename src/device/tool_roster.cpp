#include "device/tool_roster.h"

namespace vexo {

void ToolRoster::Attach() {
  Detach();  // attaching twice must not leave a count behind
  instanceNumber_ = 0;
  const ProcessLockHold hold(lock_, kToolLockName);
  if (!hold.Held() || !all_.Open(kInstanceCounterName)) return;
  int others = 0;
  if (!tools_.Enter(kToolRollName) || !tools_.CountOthers(kToolRollName, others)) {
    tools_.Leave();
    all_.Close();
    return;
  }
  // The counter has no plain read: with the share taken already, the value
  // is taken by a step there and back, as this tool's own count would be.
  std::int32_t value = 0;
  std::int32_t ignored = 0;
  if (!all_.Increment(value) || (others > 0 && !all_.Decrement(ignored))) {
    tools_.Leave();
    all_.Close();
    return;
  }
  // The share counts as this tool's own count would.
  if (others > 0) --value;
  instanceNumber_ = value > 0 ? value : 0;  // a count below 0 is not alone
  attached_ = true;
  // A refused tool lets go at once: killed now, it could leave the share
  // behind in a counter that the application it met keeps open.
  if (instanceNumber_ != 1) Let();
}

bool ToolRoster::GetInstanceNumber(std::int32_t& value) const {
  value = instanceNumber_;
  return instanceNumber_ != 0;
}

void ToolRoster::Detach() {
  if (!attached_) return;
  // Without the lock the share still goes with the last tool: a tool
  // attaching meanwhile then at worst refuses once.
  const ProcessLockHold hold(lock_, kToolLockName);
  Let();
}

void ToolRoster::Let() {
  attached_ = false;
  int others = 0;
  std::int32_t ignored = 0;
  if (tools_.CountOthers(kToolRollName, others) && others == 0) all_.Decrement(ignored);
  tools_.Leave();
  all_.Close();
}

}  // namespace vexo
