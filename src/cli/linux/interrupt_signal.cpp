#include "interrupt_signal.h"

#include <signal.h>

#include <csignal>

namespace vexo::cli {
namespace {

volatile std::sig_atomic_t interruptRaised = 0;

void OnInterrupt(int) { interruptRaised = 1; }

}  // namespace

// No SA_RESTART: a wait in poll(2) returns at once.
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

bool IsInterruptRaised() { return interruptRaised != 0; }

}  // namespace vexo::cli
