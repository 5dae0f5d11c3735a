/*
 * Posted actions wait in a map ordered by due time; one worker thread sleeps on the condition
 * variable until the earliest is due or a post wakes it, then runs it.
 */
#include "delayed_actions.h"

namespace vexo::usbfs {

DelayedActions::DelayedActions() : thread_([this] { Run(); }) {}

DelayedActions::~DelayedActions() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DelayedActions::Post(std::chrono::milliseconds delay, std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    actions_.emplace(std::chrono::steady_clock::now() + delay, std::move(action));
  }
  wake_.notify_all();
}

void DelayedActions::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (actions_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = actions_.begin();
    if (std::chrono::steady_clock::now() < first->first) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    std::function<void()> action = std::move(first->second);
    actions_.erase(first);
    // The lock is dropped while the action runs, so an action may call Post itself and other
    // threads' posts are not held up.
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace vexo::usbfs
