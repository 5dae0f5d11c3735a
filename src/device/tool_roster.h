#pragma once

#include <cstdint>

#include "device/process_lock.h"
#include "device/shared_counter.h"

namespace vexo {

// The counter of command-line tools among the applications counted in the
// instance counter, and the lock under which tools change both.
inline constexpr const char* kToolCounterName = "Local\\com-ambrelo-vexo-tools";
inline constexpr const char* kToolLockName = "Local\\com-ambrelo-vexo-tools-lock";

// A command-line tool's place in the instance counter. Tools count in the
// counter every application shares, so that a window or another
// application sees them and refuses to start, and also in a counter of
// their own. Tools change both counters only while holding the tools' lock,
// the shared counter first on the way in and last on the way out. So when a
// tool increments the shared counter, the shared value minus the tools'
// value is exactly the number of other applications attached: the tool's
// instance number is that number plus one, 1 when no window or other
// application is attached, however many tools run. Tools keep apart from
// each other per device, by the device's claim.
//
// A tool that dies between the two steps leaves the shared counter one
// higher than the tools' counter: later tools then refuse as if another
// application were attached, never the other way round.
class ToolRoster {
 public:
  // The ports are used from Attach to Detach.
  ToolRoster(SharedCounter& all, SharedCounter& tools, ProcessLock& lock)
      : all_(all), tools_(tools), lock_(lock) {}
  ~ToolRoster() { Detach(); }
  ToolRoster(const ToolRoster&) = delete;
  ToolRoster& operator=(const ToolRoster&) = delete;

  // Counts this process in both counters. When the shared counter or the
  // lock cannot be had, the instance number stays 0 (not alone); when only
  // the tools' counter cannot be opened, the process counts in the shared
  // counter alone and takes that counter's value, as a window does.
  void Attach();
  // As InstanceCounter's: the number, and whether it is non-zero.
  bool GetInstanceNumber(std::int32_t& value) const;
  // Takes this process's counts away again; the tools' counter first.
  void Detach();

 private:
  SharedCounter& all_;
  SharedCounter& tools_;
  ProcessLock& lock_;
  bool inAll_ = false;
  bool inTools_ = false;
  std::int32_t instanceNumber_ = 0;
};

// The process-wide roster, for a static object of the tool's program:
// attaches during static initialisation and detaches at process end.
class ToolRosterAttachment {
 public:
  ToolRosterAttachment(SharedCounter& all, SharedCounter& tools, ProcessLock& lock)
      : roster_(all, tools, lock) {
    roster_.Attach();
  }
  ToolRosterAttachment(const ToolRosterAttachment&) = delete;
  ToolRosterAttachment& operator=(const ToolRosterAttachment&) = delete;
  bool GetInstanceNumber(std::int32_t& value) const { return roster_.GetInstanceNumber(value); }

 private:
  ToolRoster roster_;
};

}  // namespace vexo
