#include "platform/linux/steady_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexo::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time that passes only as the clock uses it: each reading costs a
// microsecond, as polling does; a sleep wakes the next of `latencies` after
// its end (taken in turn), or halfway when a signal is scripted for it.
class ScriptedTimer final : public MonotonicTimer {
 public:
  nanoseconds Now() const override {
    ++reads;
    now += microseconds(1);
    readings.push_back(now);
    return now;
  }
  void SleepUntil(nanoseconds until) override {
    sleeps.push_back(until);
    if (interruptions > 0) {
      --interruptions;
      now += (until - now) / 2;
    } else if (until > now) {
      now = until + latencies[sleeps.size() % latencies.size()];
    }
  }

  mutable nanoseconds now = std::chrono::seconds(1000);
  mutable int reads = 0;
  mutable std::vector<nanoseconds> readings;
  std::vector<nanoseconds> latencies{microseconds(60)};
  int interruptions = 0;
  std::vector<nanoseconds> sleeps;
};

TEST(SteadyClockTest, AWaitSleepsToItsEndInOneGoWithoutPolling) {
  ScriptedTimer timer;
  SteadyClock clock(timer);
  const nanoseconds start = timer.now + microseconds(1);  // the first reading

  clock.SleepMs(10);

  EXPECT_EQ(timer.sleeps, std::vector<nanoseconds>{start + milliseconds(10)});
  EXPECT_LE(timer.reads, 3);
  EXPECT_GE(timer.now, start + milliseconds(10));
}

TEST(SteadyClockTest, AnInterruptedSleepGoesOnToTheSameEnd) {
  ScriptedTimer timer;
  timer.interruptions = 2;
  SteadyClock clock(timer);
  const nanoseconds end = timer.now + microseconds(1) + milliseconds(10);

  clock.SleepMs(10);

  EXPECT_EQ(timer.sleeps, (std::vector<nanoseconds>{end, end, end}));
  EXPECT_GE(timer.now, end);
  EXPECT_LE(timer.reads, 5);
}

// However late the timer has woken the clock before, no wait ends before
// its length: the boot code needs at least the pause between requests.
// Each case is a run of waits on a timer that wakes with the latencies given
// in turn; a wait's length is measured between the clock's first and last
// readings of the timer, which is the least any caller can see.
TEST(SteadyClockTest, NoWaitEndsBeforeItsLength) {
  struct Case {
    const char* what;
    std::vector<nanoseconds> latencies;
    std::vector<std::uint32_t> waitsMs;
  };
  const std::vector<nanoseconds> tensOfMicroseconds{microseconds(20), microseconds(180),
                                                    microseconds(60), microseconds(100)};
  const std::vector<Case> cases = {
      {"page pauses, tens of µs late", tensOfMicroseconds, std::vector<std::uint32_t>(400, 10)},
      {"verify pauses, tens of µs late", tensOfMicroseconds, std::vector<std::uint32_t>(400, 20)},
      {"a timer that is never late", {nanoseconds(0)}, std::vector<std::uint32_t>(50, 10)},
      {"a second's wait after a 3 s stall",
       {microseconds(40), std::chrono::seconds(3), microseconds(40), microseconds(40)},
       {10, 10, 10, 1000, 1000, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTimer timer;
    timer.latencies = c.latencies;
    SteadyClock clock(timer);
    int shortWaits = 0;
    for (const std::uint32_t ms : c.waitsMs) {
      timer.readings.clear();
      clock.SleepMs(ms);
      ASSERT_FALSE(timer.readings.empty());
      if (timer.readings.back() - timer.readings.front() < milliseconds(ms)) ++shortWaits;
    }
    EXPECT_EQ(shortWaits, 0);
  }
}

TEST(SteadyClockTest, AZeroWaitDoesNotSleep) {
  ScriptedTimer timer;
  SteadyClock clock(timer);
  clock.SleepMs(0);
  EXPECT_TRUE(timer.sleeps.empty());
}

TEST(SteadyClockTest, NowCountsMillisecondsOfTheTimer) {
  ScriptedTimer timer;
  timer.now = milliseconds(12345) + microseconds(998);
  const SteadyClock clock(timer);
  EXPECT_EQ(clock.NowMs(), 12345u);  // the reading's microsecond does not carry
}

}  // namespace
}  // namespace vexo::test
