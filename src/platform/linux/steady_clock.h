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

// Real time. A wait sleeps on the timer to its end and never spins, so it
// costs no processor time. The pauses pace the device's boot code, which
// needs at least their length between requests: a wait never ends before
// its length. It may end later, by as much as the system wakes a sleeper
// late (tens of microseconds on an idle machine, more on a busy one).
// Sleeps block the thread and dispatch nothing.
class SteadyClock final : public Clock {
 public:
  SteadyClock() : SteadyClock(SystemMonotonicTimer()) {}
  explicit SteadyClock(MonotonicTimer& timer) : timer_(timer) {}

  void SleepMs(std::uint32_t ms) override;
  std::uint64_t NowMs() const override;

 private:
  MonotonicTimer& timer_;
};

}  // namespace vexo
