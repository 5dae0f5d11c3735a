#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "app/marker_store.h"
#include "device/process_lock.h"
#include "device/shared_counter.h"

namespace vexo::cli {

// The counter of tool processes that have marked the updater as running.
inline constexpr const char* kMarkingToolsName = "Local\\com-ambrelo-vexo-tools-marking";

// The running marker as tools share it: it stays 1 from the first
// updater's start to the last one's end, and only the last one out writes
// 0, however many controllers run in this process (each on a thread of its
// own) and however many tool processes run at once.
//
// Each controller run writes through a Hold of its own. A run marks from
// its first write of 1 (its start-up; a start-up that was refused never
// writes) until it leaves. Writes of 1 pass. A write of 0 passes only while
// no other run here and no other tool process marks; the last run out
// writes 0 as it leaves. Both are decided and written under the tools' lock,
// so that a tool starting at that moment writes its 1 after them.
//
// A window never runs beside a tool that marks (one of the two refuses to
// start), so only tools are counted.
class SharedMarker {
 public:
  // `store` receives the writes that pass; `marking` is a counter of this
  // process's own, opened while one of its runs marks. The three outlive
  // the object.
  SharedMarker(MarkerStore& store, SharedCounter& marking, ProcessLock& lock)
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
    void Leave();

   private:
    SharedMarker& shared_;
    bool marking_ = false;
  };

 private:
  // Under mutex_ and the tools' lock.
  bool Join();
  bool AloneHere();
  bool ReleaseProcess();  // answers whether this process was the last to mark

  MarkerStore& store_;
  SharedCounter& marking_;
  ProcessLock& lock_;
  std::mutex mutex_;
  int markingRuns_ = 0;   // runs of this process that mark
  bool counted_ = false;  // this process counts in `marking_`
  std::string keyPath_;   // where the runs write
  std::string valueName_;
};

}  // namespace vexo::cli
