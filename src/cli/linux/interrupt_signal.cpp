#include "interrupt_signal.h"

#include <signal.h>

#include <csignal>

namespace vexo::cli {
namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interruptRaised = 0;

// Only async-signal-safe calls: the flag, and sigaction to put each of the
// signals caught here back to its default for the second.
void OnInterrupt(int) {
  interruptRaised = 1;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int signal : kInterruptSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == &OnInterrupt) {
      sigaction(signal, &fallback, nullptr);
    }
  }
}

}  // namespace

// No SA_RESTART: a wait in poll(2) returns at once.
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterruptSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kInterruptSignals) {
    struct sigaction earlier {};
    if (sigaction(signal, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool IsInterruptRaised() { return interruptRaised != 0; }

}  // namespace vexo::cli
