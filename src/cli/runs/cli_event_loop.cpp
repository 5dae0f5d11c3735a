#include "cli/runs/cli_event_loop.h"

#include <algorithm>

namespace vexo::cli {
namespace {

// The listener's timers belong to no window of the tool.
const int kListenerOwnerTag = 0;
constexpr CliEventLoop::TimerOwner kListenerOwner = &kListenerOwnerTag;
// A wait ends at least this often, so that an interruption is seen.
constexpr std::uint32_t kLongestWaitMs = 100;

}  // namespace

CliEventLoop::CliEventLoop(Clock& clock, DeviceNotices& notices,
                           std::function<bool()> interrupted)
    : clock_(clock), notices_(notices), interrupted_(std::move(interrupted)) {}

ListenerWindowResult CliEventLoop::CreateListenerWindow() {
  listening_ = true;
  return ListenerWindowResult::kCreated;
}

unsigned CliEventLoop::StartListenerTimer(unsigned id, unsigned periodMs) {
  StartTimer(kListenerOwner, id, periodMs, [id] { OnListenerTimer(id); });
  return id;
}

void CliEventLoop::KillListenerTimer(unsigned id) { StopTimer(kListenerOwner, id); }

void CliEventLoop::DestroyListenerWindow() {
  listening_ = false;
  StopTimers(kListenerOwner);
}

void CliEventLoop::StartTimer(TimerOwner owner, unsigned id, unsigned periodMs,
                              std::function<void()> fire) {
  StopTimer(owner, id);
  timers_.push_back(Timer{owner, id, periodMs, clock_.NowMs() + periodMs, std::move(fire)});
}

void CliEventLoop::StopTimer(TimerOwner owner, unsigned id) {
  std::erase_if(timers_, [&](const Timer& t) { return t.owner == owner && t.id == id; });
}

void CliEventLoop::StopTimers(TimerOwner owner) {
  std::erase_if(timers_, [&](const Timer& t) { return t.owner == owner; });
}

// The fired timer may stop or start timers, so nothing of the list is kept
// across the call.
bool CliEventLoop::FireOneDue(const TimerOwner* only) {
  const std::uint64_t now = clock_.NowMs();
  auto due = timers_.end();
  for (auto t = timers_.begin(); t != timers_.end(); ++t) {
    if (only != nullptr && t->owner != *only) continue;
    if (t->dueMs <= now && (due == timers_.end() || t->dueMs < due->dueMs)) due = t;
  }
  if (due == timers_.end()) return false;
  due->dueMs = now + due->periodMs;
  const std::function<void()> fire = due->fire;
  fire();
  return true;
}

std::uint32_t CliEventLoop::MsToNextTimer() const {
  const std::uint64_t now = clock_.NowMs();
  std::uint64_t wait = kLongestWaitMs;
  for (const Timer& t : timers_) wait = std::min(wait, t.dueMs > now ? t.dueMs - now : 0);
  return static_cast<std::uint32_t>(wait);
}

// Timers due at the limit fire before it counts as reached, so that a
// prompt whose own limit equals the loop's ends by its own rule.
void CliEventLoop::RunUntil(const std::function<bool()>& done) {
  const std::uint64_t start = clock_.NowMs();
  if (announce_ && !done() && !interrupted_() && !waitRanOut_) announce_(waitLimitMs_);
  while (!done() && !interrupted_() && !waitRanOut_) {
    if (FireOneDue(nullptr)) continue;
    const std::uint64_t waited = clock_.NowMs() - start;
    if (waited >= waitLimitMs_) {
      waitRanOut_ = true;
      break;
    }
    const std::uint32_t wait =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(MsToNextTimer(), waitLimitMs_ - waited));
    if (listening_) {
      if (notices_.WaitForChange(wait)) OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
    } else if (wait > 0) {
      clock_.SleepMs(wait);
    }
  }
}

void CliEventLoop::DispatchPending() {
  if (listening_ && notices_.WaitForChange(0)) {
    OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  }
  while (FireOneDue(nullptr)) {
  }
}

void CliEventLoop::DispatchOwner(TimerOwner owner) {
  while (FireOneDue(&owner)) {
  }
}

}  // namespace vexo::cli
