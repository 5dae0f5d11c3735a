#include "termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace vexo {
namespace {

// The pipe's writing end while an instance exists, else -1: all a signal
// handler may touch.
std::atomic<int> noteDescriptor{-1};

void NoteSignal(int signal) {
  const int saved = errno;
  const int fd = noteDescriptor.load();
  const char note = static_cast<char>(signal);
  if (fd >= 0 && write(fd, &note, 1) < 0) {
    // The pipe is full: it holds notes already, which is all that counts.
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  noteDescriptor = pipe_[1];
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnNoted(); });
  struct sigaction action {};
  action.sa_handler = &NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a system call of the program's goes on
  for (std::size_t n = 0; n < kSignals.size(); ++n) {
    // A signal ignored by whoever started the program stays ignored: nohup
    // ignores SIGHUP, a shell without job control SIGINT for what it starts
    // in the background.
    sigaction(kSignals[n], nullptr, &earlier_[n]);
    if (earlier_[n].sa_handler != SIG_IGN) sigaction(kSignals[n], &action, nullptr);
  }
}

TerminationSignals::~TerminationSignals() {
  if (pipe_[0] < 0) return;
  for (std::size_t n = 0; n < kSignals.size(); ++n) sigaction(kSignals[n], &earlier_[n], nullptr);
  noteDescriptor = -1;
  notifier_.reset();
  close(pipe_[0]);
  close(pipe_[1]);
}

void TerminationSignals::OnNoted() {
  char notes[64];
  while (read(pipe_[0], notes, sizeof notes) > 0) {
  }
  if (onRequest_) onRequest_();
}

}  // namespace vexo
