#pragma once

#include <chrono>

#include "app/ui_services.h"

namespace vexo {

// What the clock needs of the system.
//
// Contract: Now answers the monotonic time. SleepUntil blocks the calling
// thread, dispatching nothing and costing no processor time, until Now has
// reached `until` or a little later; it may also return earlier (a signal),
// so callers check Now again. Neither throws.
class MonotonicTimer {
 public:
  virtual ~MonotonicTimer() = default;
  virtual std::chrono::nanoseconds Now() const = 0;
  virtual void SleepUntil(std::chrono::nanoseconds until) = 0;
};

// The system's monotonic clock: clock_nanosleep to an absolute time, with the
// thread's timer slack at its least, so that a wait ends within some tens of
// microseconds of its end without spinning.
MonotonicTimer& SystemMonotonicTimer();

// Real time. A wait sleeps on the timer and never spins, so it costs no
// processor time. The system wakes a sleeper late (tens of microseconds on an
// idle machine, more on a busy one); the clock learns that lateness from its
// own waits and sets its wake-up that much earlier, so that waits end at
// their length on average (within 1% of the 10 ms that pace every page),
// while no wait ends before three quarters of its length. Sleeps block the
// thread and dispatch nothing.
class SteadyClock final : public Clock {
 public:
  SteadyClock() : SteadyClock(SystemMonotonicTimer()) {}
  explicit SteadyClock(MonotonicTimer& timer) : timer_(timer) {}

  void SleepMs(std::uint32_t ms) override;
  std::uint64_t NowMs() const override;

 private:
  MonotonicTimer& timer_;
  // How late the timer has been waking this clock up: a running average.
  std::chrono::nanoseconds lateness_{0};
};

}  // namespace vexo
