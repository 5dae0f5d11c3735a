#pragma once

#include <chrono>

#include "platform/linux/steady_clock.h"

namespace vexo {

// The program's real clock, counting the time spent in its sleeps so that a
// benchmark can tell the waits from the work.
class CountingClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override {
    const auto start = std::chrono::steady_clock::now();
    real_.SleepMs(ms);
    sleptMs_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
  }
  std::uint64_t NowMs() const override { return real_.NowMs(); }
  // The time actually spent in SleepMs so far, overshoot included.
  double SleptMs() const { return sleptMs_; }

 private:
  SteadyClock real_;
  double sleptMs_ = 0;
};

}  // namespace vexo
