#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vexo {

// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl-C in the terminal that started
// the program, a closed terminal, a logout) as requests to end the program.
// The handler only notes the signal in a pipe; the pipe's QSocketNotifier
// calls `onRequest` on the user-interface thread, from whatever loop runs
// then, once for all the signals noted since. A signal that is ignored when
// it is built stays ignored. Build it on that thread, after the
// QApplication; one at a time. The earlier dispositions of the signals come
// back at destruction.
class TerminationSignals {
 public:
  static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

  explicit TerminationSignals(std::function<void()> onRequest);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void OnNoted();

  std::function<void()> onRequest_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, kSignals.size()> earlier_{};
};

}  // namespace vexo
