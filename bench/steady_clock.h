#pragma once

#include <chrono>
#include <thread>

#include "app/ui_services.h"

namespace vexo {

// A real clock for the benchmarks. The system's sleep overshoots by a
// fraction of a millisecond each time (over 1% of a 10 ms wait on a busy
// machine), which would hide the cost being measured: this clock sleeps
// most of the way and spins the last millisecond, so each wait is the one
// asked for.
class SteadyClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override {
    using std::chrono::steady_clock;
    const steady_clock::time_point start = steady_clock::now();
    const steady_clock::time_point deadline = start + std::chrono::milliseconds(ms);
    if (ms > kSpinMs) std::this_thread::sleep_until(deadline - std::chrono::milliseconds(kSpinMs));
    while (steady_clock::now() < deadline) {
    }
    sleptMs_ += std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
  }
  // The time actually spent in SleepMs so far, overshoot included.
  double SleptMs() const { return sleptMs_; }
  std::uint64_t NowMs() const override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

 private:
  static constexpr std::uint32_t kSpinMs = 1;
  double sleptMs_ = 0;
};

}  // namespace vexo
