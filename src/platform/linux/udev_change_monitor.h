#pragma once

#include "platform/linux/udev_ptr.h"

namespace vexo {

// Notices of USB device arrivals and removals from udev (the netlink source
// "udev", after udev has set the device node up). The edition watches
// FileDescriptor() for readability on its event loop and calls
// DrainChanges() when it is readable; that call never blocks.
class UdevChangeMonitor {
 public:
  UdevChangeMonitor();
  UdevChangeMonitor(const UdevChangeMonitor&) = delete;
  UdevChangeMonitor& operator=(const UdevChangeMonitor&) = delete;

  // False when the monitor could not be set up; it then reports nothing.
  bool IsActive() const { return monitor_ != nullptr; }
  // The descriptor to watch, or -1 when inactive.
  int FileDescriptor() const;
  // Reads every notice waiting; answers whether there was any.
  bool DrainChanges();

 private:
  UdevPtr context_;
  UdevMonitorPtr monitor_;
};

}  // namespace vexo
