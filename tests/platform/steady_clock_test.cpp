#include "platform/linux/steady_clock.h"

#include <gtest/gtest.h>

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

// Waits of 10 ms on a timer that wakes 20 to 180 µs late: the clock learns
// the lateness, so that its waits end at their length on average, and no
// wait is cut short by more than a quarter.
TEST(SteadyClockTest, WaitsEndAtTheirLengthOnAverage) {
  ScriptedTimer timer;
  timer.latencies = {microseconds(20), microseconds(180), microseconds(60), microseconds(100)};
  SteadyClock clock(timer);
  nanoseconds error{0};
  for (int i = 0; i < 400; ++i) {
    const nanoseconds start = timer.now;
    clock.SleepMs(10);
    const nanoseconds took = timer.now - start;
    EXPECT_GE(took, microseconds(7500));
    if (i >= 100) error += took - milliseconds(10);
  }
  // Well within 1% (100 µs) of 10 ms: off by the readings' microseconds.
  EXPECT_LT(std::chrono::abs(error / 300), microseconds(10));
}

TEST(SteadyClockTest, AVeryLateTimerCutsNoWaitByMoreThanAQuarter) {
  ScriptedTimer timer;
  timer.latencies = {milliseconds(8)};
  SteadyClock clock(timer);
  for (int i = 0; i < 20; ++i) clock.SleepMs(10);
  const nanoseconds start = timer.now + microseconds(1);
  clock.SleepMs(10);
  EXPECT_EQ(timer.sleeps.back(), start + microseconds(7500));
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
