#include "device/tool_roster.h"

namespace vexo {

void ToolRoster::Attach() {
  Detach();  // attaching twice must not leave a count behind
  instanceNumber_ = 0;
  const ProcessLockHold hold(lock_, kToolLockName);
  if (!hold.Held()) return;
  std::int32_t all = 0;
  if (!all_.Open(kInstanceCounterName)) return;
  if (!all_.Increment(all)) {
    all_.Close();
    return;
  }
  inAll_ = true;
  std::int32_t tools = 0;
  if (tools_.Open(kToolCounterName) && tools_.Increment(tools)) {
    inTools_ = true;
    instanceNumber_ = all - tools + 1;
  } else {
    tools_.Close();
    instanceNumber_ = all;  // as a window: alone only when nobody else is counted
  }
  if (instanceNumber_ < 0) instanceNumber_ = 0;  // counts left by a dead process: not alone
}

bool ToolRoster::GetInstanceNumber(std::int32_t& value) const {
  value = instanceNumber_;
  return instanceNumber_ != 0;
}

void ToolRoster::Detach() {
  if (!inAll_) return;
  // The counts go even when the lock cannot be had: the tools' first, so
  // that a tool attaching meanwhile errs towards refusing.
  const ProcessLockHold hold(lock_, kToolLockName);
  std::int32_t ignored = 0;
  if (inTools_) {
    tools_.Decrement(ignored);
    tools_.Close();
    inTools_ = false;
  }
  all_.Decrement(ignored);
  all_.Close();
  inAll_ = false;
}

}  // namespace vexo
