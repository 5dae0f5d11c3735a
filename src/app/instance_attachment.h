#pragma once

#include "device/instance_counter.h"

namespace vexo {

// The process's membership in the instance counter, for a static object of
// the program: constructed during static initialisation, before any
// user-interface code, it attaches the process; destroyed at process end,
// after the application has ended, it detaches it. The controller then asks
// GetInstanceNumber.
class InstanceCounterAttachment {
 public:
  explicit InstanceCounterAttachment(SharedCounter& counter) { AttachInstanceCounter(counter); }
  ~InstanceCounterAttachment() { DetachInstanceCounter(); }
  InstanceCounterAttachment(const InstanceCounterAttachment&) = delete;
  InstanceCounterAttachment& operator=(const InstanceCounterAttachment&) = delete;
};

}  // namespace vexo
