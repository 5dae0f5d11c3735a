#include "udev_notices.h"

#include <poll.h>
#include <time.h>

namespace vexo::cli {

// Without a monitor there is nothing to wait for but the time.
bool UdevNotices::WaitForChange(std::uint32_t ms) {
  const int fd = monitor_.FileDescriptor();
  if (fd < 0) {
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
    return false;
  }
  pollfd watched{fd, POLLIN, 0};
  if (poll(&watched, 1, static_cast<int>(ms)) <= 0) return false;
  return monitor_.DrainChanges();
}

}  // namespace vexo::cli
