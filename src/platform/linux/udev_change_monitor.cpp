#include "platform/linux/udev_change_monitor.h"

namespace vexo {

UdevChangeMonitor::UdevChangeMonitor() : context_(udev_new()) {
  if (!context_) return;
  UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context_.get(), "udev"));
  if (!monitor) return;
  // Interfaces of a device come and go with it, so device events suffice.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0) {
    return;
  }
  if (udev_monitor_enable_receiving(monitor.get()) < 0) return;
  monitor_ = std::move(monitor);
}

int UdevChangeMonitor::FileDescriptor() const {
  return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1;
}

bool UdevChangeMonitor::DrainChanges() {
  if (!monitor_) return false;
  bool changed = false;
  // The monitor's socket is non-blocking: receive answers null once empty.
  while (UdevDevicePtr device{udev_monitor_receive_device(monitor_.get())}) changed = true;
  return changed;
}

}  // namespace vexo
