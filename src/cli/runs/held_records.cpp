/*
 * Holds one run's update records and notes, for each, whether the run was stopped when it came in.
 * It hands them to the history once the run's end is known, rewritten from the ToldEnd.
 */
#include "cli/runs/held_records.h"

namespace vexo::cli {

bool HeldRecords::Append(const UpdateRecord& record) {
  held_.push_back(Held{record, stopped_ && stopped_()});
  return true;
}

void HeldRecords::HandOnAllButTheRestart() {
  std::vector<Held> kept;
  for (Held& held : held_) {
    if (held.record.procedure == "restart") {
      kept.push_back(std::move(held));
    } else {
      history_.Append(held.record);
    }
  }
  held_ = std::move(kept);
}

void HeldRecords::Release(const ToldEnd& end) {
  UpdateRecord* restart = nullptr;
  for (Held& held : held_) {
    UpdateRecord& r = held.record;
    if (r.procedure == "restart") restart = &r;
    // Only records that came after the stop, or are already interrupted, are rewritten, and only
    // when the tool told a line.
    if (!(held.afterStop || r.interrupted) || end.told.empty()) continue;
    r.success = false;
    r.interrupted = r.interrupted || end.interrupted;
    r.message = end.told;
    r.failureOffset.reset();
    r.versionNew.clear();
  }
  // The backup's file failure is applied after the stop rewrite, so its message wins for a backup
  // record.
  for (Held& held : held_) {
    UpdateRecord& r = held.record;
    if (r.procedure != "backup" || end.fileFailure.empty()) continue;
    r.success = false;
    r.message = end.fileFailure;
    r.failureOffset.reset();
  }
  // The device that accepted its restart leaves at once; the restart ends
  // when it is back, or when the tool stopped waiting for it.
  if (restart != nullptr && end.returnWaitMs) {
    restart->durationMs += *end.returnWaitMs;
    if (!end.returned) {
      restart->success = false;
      restart->interrupted = end.interrupted;
      if (!end.told.empty()) restart->message = end.told;
    }
  }
  for (const Held& held : held_) history_.Append(held.record);
  held_.clear();
  // The stop watch is dropped too, so the next run needs WatchStop again.
  stopped_ = nullptr;
}

}  // namespace vexo::cli
