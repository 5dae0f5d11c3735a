#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/ui_services.h"
#include "cli/cli_platform.h"
#include "device/device_listener.h"

namespace vexo::cli {

// The tool's event loop: device-node notices and timers, on the one thread
// that runs everything. It stands in for the window system's message loop:
// the device listener's notices and status ticks and the prompts' timers are
// dispatched only while a run of the loop is active (a prompt waits in one),
// or when DispatchPending is asked for what is due.
class CliEventLoop final : public ListenerHost {
 public:
  using TimerOwner = const void*;

  // `interrupted` ends every run early once it answers true.
  CliEventLoop(Clock& clock, DeviceNotices& notices, std::function<bool()> interrupted);

  ListenerWindowResult CreateListenerWindow() override;
  unsigned StartListenerTimer(unsigned id, unsigned periodMs) override;
  void KillListenerTimer(unsigned id) override;
  void DestroyListenerWindow() override;

  // A periodic timer of `owner` (started again when it runs already).
  void StartTimer(TimerOwner owner, unsigned id, unsigned periodMs, std::function<void()> fire);
  void StopTimer(TimerOwner owner, unsigned id);
  void StopTimers(TimerOwner owner);

  // Dispatches notices and timers until `done` answers true, the user
  // interrupts or the wait limit runs out; a run that is not over at once
  // is announced with its limit first.
  void RunUntil(const std::function<bool()>& done);
  // The longest one run of the loop may last; once a run has reached it,
  // WaitRanOut answers true and every later run ends at once.
  void LimitWaits(std::uint32_t limitMs, std::function<void(std::uint32_t)> announce) {
    waitLimitMs_ = limitMs;
    announce_ = std::move(announce);
  }
  bool WaitRanOut() const { return waitRanOut_; }
  // Dispatches the notices waiting and the timers due, without waiting.
  void DispatchPending();
  // Fires the due timers of `owner` only, without waiting.
  void DispatchOwner(TimerOwner owner);
  // Whether the user has interrupted.
  bool IsInterrupted() const { return interrupted_(); }

 private:
  struct Timer {
    TimerOwner owner;
    unsigned id;
    unsigned periodMs;
    std::uint64_t dueMs;
    std::function<void()> fire;
  };

  bool FireOneDue(const TimerOwner* only);
  std::uint32_t MsToNextTimer() const;

  Clock& clock_;
  DeviceNotices& notices_;
  std::function<bool()> interrupted_;
  bool listening_ = false;
  std::vector<Timer> timers_;
  std::uint32_t waitLimitMs_ = UINT32_MAX;
  std::function<void(std::uint32_t)> announce_;
  bool waitRanOut_ = false;
};

}  // namespace vexo::cli
