/*
 * Counts udev notices for all threads. ReadWaiting drains the monitor when poll reports data and
 * adds one per drain, however many changes it held. In WaitBeyond only one thread polls the
 * monitor; the others sleep on the condition variable until the poller returns and wakes them.
 */
#include "udev_notices.h"

#include <poll.h>
#include <time.h>

#include <chrono>

namespace vexo::cli {

void SharedUdevNotices::ReadWaiting() {
  pollfd watched{monitor_.FileDescriptor(), POLLIN, 0};
  if (poll(&watched, 1, 0) > 0 && monitor_.DrainChanges()) ++count_;
}

std::optional<std::uint64_t> SharedUdevNotices::Count() {
  if (monitor_.FileDescriptor() < 0) return std::nullopt;
  const std::lock_guard<std::mutex> lock(mutex_);
  ReadWaiting();
  return count_;
}

// Without a monitor there is nothing to wait for but the time.
std::uint64_t SharedUdevNotices::WaitBeyond(std::uint64_t seen, std::uint32_t ms) {
  const int fd = monitor_.FileDescriptor();
  if (fd < 0) {
    // Splits the milliseconds for nanosleep, e.g. 1500 gives 1 s and 500000000 ns.
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
    return seen;
  }
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ReadWaiting();
    const steady_clock::time_point now = steady_clock::now();
    if (count_ != seen || now >= deadline) return count_;
    // Another thread is polling, so this one sleeps until woken or the deadline, then checks the
    // count again.
    if (polling_) {
      arrived_.wait_until(lock, deadline);
      continue;
    }
    polling_ = true;
    // The lock is released during poll so that Count and the other waiters are not held up.
    lock.unlock();
    pollfd watched{fd, POLLIN, 0};
    // Rounds up so that a remaining 0.4 ms polls 1 ms rather than 0, which would return before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int polled = poll(&watched, 1, static_cast<int>(left));
    lock.lock();
    polling_ = false;
    ReadWaiting();
    arrived_.notify_all();
    if (polled < 0) return count_;  // a signal
  }
}

bool UdevNotices::WaitForChange(std::uint32_t ms) {
  const std::uint64_t now = shared_.WaitBeyond(seen_, ms);
  // Any notice since the last call counts as a change; seen_ moves on so it is reported once.
  const bool changed = now != seen_;
  seen_ = now;
  return changed;
}

}  // namespace vexo::cli
