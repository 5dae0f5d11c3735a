#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "app/marker_store.h"
#include "device/process_lock.h"
#include "device/process_roll.h"

namespace vexo::cli {

// The roll of tool processes that have marked the updater as running.
inline constexpr const char* kMarkingToolsName = "Local\\com-ambrelo-vexo-tools-marking";

// The running marker as tools share it: it stays 1 from the first
// updater's start to the last one's end, and only the last one out writes
// 0, however many controllers run in this process (each on a thread of its
// own) and however many tool processes run at once.
//
// Each controller run writes through a Hold of its own; a command over
// several runs holds one more, from before its first run to after its last
// (Hold::Begin), so that the marker does not drop between its runs however
// they meet in time. A run marks from its first write of 1 (its start-up; a
// start-up that was refused never writes) until it leaves. Writes of 1 pass.
// A write of 0 passes only while no other hold here and no other tool
// process marks; the last hold out writes 0 as it leaves. Both are decided
// and written under the tools' lock, so that a tool starting at that moment
// writes its 1 after them.
//
// Other tool processes are told by the marking roll, which the system keeps
// for each process: a tool that is killed while it marks no longer counts,
// and the last one still running writes the 0.
//
// A window never runs beside a tool that marks (one of the two refuses to
// start), so only tools are counted.
class SharedMarker {
 public:
  // `store` receives the writes that pass; `marking` is this process's own
  // entry on the marking roll, made while one of its runs marks. The three
  // outlive the object.
  SharedMarker(MarkerStore& store, ProcessRoll& marking, ProcessLock& lock)
      : store_(store), marking_(marking), lock_(lock) {}
  SharedMarker(const SharedMarker&) = delete;
  SharedMarker& operator=(const SharedMarker&) = delete;

  // One controller run's marker, from its construction (entering) to Leave
  // (or its destruction).
  class Hold final : public MarkerStore {
   public:
    explicit Hold(SharedMarker& shared) : shared_(shared) {}
    ~Hold() override { Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    bool SetValue(const std::string& keyPath, const std::string& valueName,
                  std::uint32_t value) override;
    // Holds from now on without writing: a command's hold over its runs.
    // Its Leave writes the 0 only when a run of this process wrote a value.
    void Begin();
    void Leave();

   private:
    SharedMarker& shared_;
    bool marking_ = false;
  };

 private:
  // Under mutex_ and the tools' lock.
  void Join();
  bool AloneHere();
  bool ReleaseProcess();  // answers whether the last hold here leaves last of all

  MarkerStore& store_;
  ProcessRoll& marking_;
  ProcessLock& lock_;
  std::mutex mutex_;
  int holds_ = 0;          // holds of this process that mark
  bool entered_ = false;   // this process is on the marking roll
  bool written_ = false;   // a hold here wrote since the first one came
  std::string keyPath_;    // where the runs write
  std::string valueName_;
};

}  // namespace vexo::cli
