#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vexo::usbfs {

// Runs actions on one thread of its own, each after its delay, in order of
// their due times. Actions still waiting at destruction are dropped.
class DelayedActions {
 public:
  DelayedActions();
  ~DelayedActions();
  DelayedActions(const DelayedActions&) = delete;
  DelayedActions& operator=(const DelayedActions&) = delete;

  void Post(std::chrono::milliseconds delay, std::function<void()> action);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> actions_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vexo::usbfs
