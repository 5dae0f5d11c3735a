#pragma once

#include <cstdint>

#include "device/process_lock.h"
#include "device/process_roll.h"
#include "device/shared_counter.h"

namespace vexo {

// The roll of running command-line tools, and the lock under which tools
// change it and their share of the instance counter.
inline constexpr const char* kToolRollName = "Local\\com-ambrelo-vexo-tools";
inline constexpr const char* kToolLockName = "Local\\com-ambrelo-vexo-tools-lock";

// A command-line tool's place among the applications counted in the
// instance counter. A window or another application must see tools there and
// refuse to start, and tools must not stop each other: so the running tools
// together take one count in the instance counter, their share, and each
// tool is on the tools' roll while it runs. Under the tools' lock, the first
// tool on the roll takes the share and the last one off gives it back; a
// tool's instance number is then 1 when nothing but the tools' share is
// counted, however many tools run. Tools keep apart from each other per
// device, by the device's claim.
//
// Whether a tool runs is told by the roll, which the system keeps for the
// process: a tool that is killed is off the roll at once, and the share goes
// with the last tool that is still running. A tool that is refused lets go
// of both at once, so a share that a killed tool leaves stays only while an
// application that makes every tool refuse keeps the counter open: nothing a
// killed tool leaves makes a later tool refuse on its own.
class ToolRoster {
 public:
  // The ports are used from Attach to Detach.
  ToolRoster(SharedCounter& all, ProcessRoll& tools, ProcessLock& lock)
      : all_(all), tools_(tools), lock_(lock) {}
  ~ToolRoster() { Detach(); }
  ToolRoster(const ToolRoster&) = delete;
  ToolRoster& operator=(const ToolRoster&) = delete;

  // Puts this process on the roll and in the counter, and keeps both while
  // its number is 1. When the lock, the counter or the roll cannot be had,
  // nothing is kept and the instance number stays 0 (not alone).
  void Attach();
  // As InstanceCounter's: the number, and whether it is non-zero.
  bool GetInstanceNumber(std::int32_t& value) const;
  // Takes this process off the roll, and the share away when it was the
  // last tool.
  void Detach();

 private:
  void Let();  // under the lock

  SharedCounter& all_;
  ProcessRoll& tools_;
  ProcessLock& lock_;
  bool attached_ = false;
  std::int32_t instanceNumber_ = 0;
};

// The process-wide roster, for a static object of the tool's program:
// attaches during static initialisation and detaches at process end.
class ToolRosterAttachment {
 public:
  ToolRosterAttachment(SharedCounter& all, ProcessRoll& tools, ProcessLock& lock)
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
