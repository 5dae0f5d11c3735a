#include "platform/linux/steady_clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace vexo {
namespace {

using std::chrono::nanoseconds;

// The kernel lets a sleeping thread wake up to its timer slack late (50 µs
// by default), to batch wake-ups; the waits here pace a device, so the
// slack is taken down to the least.
constexpr unsigned long kTimerSlackNs = 1;

class SystemTimer final : public MonotonicTimer {
 public:
  nanoseconds Now() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
  }

  void SleepUntil(nanoseconds until) override {
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0;
    static_cast<void>(slackSet);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>((until - seconds).count());
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
};

}  // namespace

MonotonicTimer& SystemMonotonicTimer() {
  static SystemTimer timer;
  return timer;
}

// The timer is asked for the wait's end and nothing earlier: waking ahead
// to make up for the system's lateness would cut waits short whenever it
// happens to wake on time.
void SteadyClock::SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  const nanoseconds end = timer_.Now() + std::chrono::milliseconds(ms);
  while (timer_.Now() < end) timer_.SleepUntil(end);
}

std::uint64_t SteadyClock::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(timer_.Now()).count());
}

}  // namespace vexo
