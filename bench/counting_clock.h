#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>

#include "platform/linux/steady_clock.h"

namespace vexo {

// The pauses of one length, as the device saw them: measured around the
// clock's sleep, against what was asked.
struct PauseRecord {
  std::size_t count = 0;
  std::size_t shorterThanAsked = 0;
  double sumMs = 0;  // real time, lateness included
  double shortestMs = std::numeric_limits<double>::infinity();
};

// The program's real clock, counting the time spent in its sleeps so that a
// benchmark can tell the waits from the work, and noting every pause, so
// that it can tell what the device saw: the shortest pause and the pauses
// that ended before their length, not only their mean.
class CountingClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override {
    const auto start = std::chrono::steady_clock::now();
    real_.SleepMs(ms);
    const auto took = std::chrono::steady_clock::now() - start;
    const double tookMs = std::chrono::duration<double, std::milli>(took).count();
    sleptMs_ += tookMs;
    PauseRecord& record = pauses_[ms];
    ++record.count;
    if (took < std::chrono::milliseconds(ms)) ++record.shorterThanAsked;
    record.sumMs += tookMs;
    if (tookMs < record.shortestMs) record.shortestMs = tookMs;
  }
  std::uint64_t NowMs() const override { return real_.NowMs(); }
  // The time actually spent in SleepMs so far, overshoot included.
  double SleptMs() const { return sleptMs_; }
  // The pauses of `ms` so far.
  PauseRecord PausesOf(std::uint32_t ms) const {
    const auto found = pauses_.find(ms);
    return found == pauses_.end() ? PauseRecord{} : found->second;
  }
  // The pauses of any length so far that ended before their length.
  std::size_t ShortPauses() const {
    std::size_t count = 0;
    for (const auto& [ms, record] : pauses_) count += record.shorterThanAsked;
    return count;
  }

 private:
  SteadyClock real_;
  double sleptMs_ = 0;
  std::map<std::uint32_t, PauseRecord> pauses_;
};

}  // namespace vexo
