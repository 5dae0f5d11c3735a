#include "platform/linux/steady_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time that passes only as the clock uses it: each reading costs a
// microsecond, as polling does; a sleep wakes `latency` after its end, or
// halfway when a signal is scripted for it.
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
      now = until + latency;
    }
  }

  mutable nanoseconds now = std::chrono::seconds(1000);
  mutable int reads = 0;
  nanoseconds latency = microseconds(60);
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
