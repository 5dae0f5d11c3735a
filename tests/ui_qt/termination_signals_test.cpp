#include "termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "ui_test_support.h"

namespace vexo::test {
namespace {

// A kill, Ctrl-C in the terminal, a closed terminal: each signal becomes a
// request on the loop, never a call from the handler; signals noted before
// the loop gets to them make one request. Afterwards the signal is handled
// as it was before.
TEST(TerminationSignalsTest, EachSignalBecomesARequestOnTheLoop) {
  for (const int number : TerminationSignals::kSignals) {
    SCOPED_TRACE(strsignal(number));
    std::signal(number, SIG_DFL);
    int requests = 0;
    {
      const TerminationSignals watcher([&] { ++requests; });
      raise(number);
      EXPECT_EQ(requests, 0);
      EXPECT_TRUE(ProcessEventsUntil([&] { return requests == 1; }));
      raise(number);
      raise(number);
      EXPECT_TRUE(ProcessEventsUntil([&] { return requests == 2; }));
      EXPECT_FALSE(ProcessEventsUntil([&] { return requests > 2; }, 50));
    }
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

// A signal ignored by whoever started the program (nohup ignores SIGHUP)
// stays ignored.
TEST(TerminationSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int number : TerminationSignals::kSignals) {
    SCOPED_TRACE(strsignal(number));
    std::signal(number, SIG_IGN);
    int requests = 0;
    {
      const TerminationSignals watcher([&] { ++requests; });
      raise(number);  // the test goes on
      EXPECT_FALSE(ProcessEventsUntil([&] { return requests > 0; }, 50));
    }
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    std::signal(number, SIG_DFL);
  }
}

}  // namespace
}  // namespace vexo::test
