#pragma once

#include "cli/cli_platform.h"
#include "platform/linux/udev_change_monitor.h"

namespace vexo::cli {

// The udev monitor's notices, waited for with poll(2).
class UdevNotices final : public DeviceNotices {
 public:
  explicit UdevNotices(UdevChangeMonitor& monitor) : monitor_(monitor) {}
  bool WaitForChange(std::uint32_t ms) override;

 private:
  UdevChangeMonitor& monitor_;
};

}  // namespace vexo::cli
