#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "cli/cli_platform.h"
#include "platform/linux/udev_change_monitor.h"

namespace vexo::cli {

// The process's one udev monitor, shared by every thread that waits for
// notices and by the survey that lists the devices again after one. It
// counts the notices that arrived; one thread at a time waits on the
// monitor with poll(2), the others on the count.
class SharedUdevNotices {
 public:
  explicit SharedUdevNotices(UdevChangeMonitor& monitor) : monitor_(monitor) {}

  // How many notices have arrived so far, after reading those that wait,
  // without waiting; nothing when the monitor is not active.
  std::optional<std::uint64_t> Count();
  // Waits at most `ms` milliseconds for the count to differ from `seen`
  // and answers it. A signal may end the wait early.
  std::uint64_t WaitBeyond(std::uint64_t seen, std::uint32_t ms);

 private:
  void ReadWaiting();  // with the lock held

  UdevChangeMonitor& monitor_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t count_ = 0;
  bool polling_ = false;
};

// One thread's notices: those that arrived since it last asked (since it
// was made, at first).
class UdevNotices final : public DeviceNotices {
 public:
  explicit UdevNotices(SharedUdevNotices& shared)
      : shared_(shared), seen_(shared.Count().value_or(0)) {}
  bool WaitForChange(std::uint32_t ms) override;

 private:
  SharedUdevNotices& shared_;
  std::uint64_t seen_;
};

}  // namespace vexo::cli
