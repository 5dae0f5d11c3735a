/*
 * Backs the listener's window with a target on the virtual loop. Creating it registers the target,
 * timers and notices go through the loop, and destroying the window or the host removes the target
 * along with its queued messages and timers.
 */
#include "support/test_listener_host.h"

namespace vexo::test {

TestListenerHost::~TestListenerHost() {
  if (target_ != 0) loop_.RemoveTarget(target_);
}

ListenerWindowResult TestListenerHost::CreateListenerWindow() {
  if (windowResult_ == ListenerWindowResult::kCreated) target_ = loop_.NewTarget();
  return windowResult_;
}

unsigned TestListenerHost::StartListenerTimer(unsigned id, unsigned periodMs) {
  // Zero answers a failed start, the same as having no window.
  if (target_ == 0 || failTimer_) return 0;
  loop_.StartTimer(target_, id, periodMs, [id] { OnListenerTimer(id); });
  return id;
}

void TestListenerHost::KillListenerTimer(unsigned id) {
  if (target_ != 0) loop_.StopTimer(target_, id);
}

void TestListenerHost::DestroyListenerWindow() {
  if (target_ == 0) return;
  loop_.RemoveTarget(target_);
  target_ = 0;
}

void TestListenerHost::NotifyDeviceChange(DeviceChangeKind kind) {
  if (target_ == 0) return;
  loop_.PostMessage(loop_.Now(), target_, [kind] { OnListenerDeviceChange(kind); });
}

}  // namespace vexo::test
