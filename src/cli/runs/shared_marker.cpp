#include "cli/runs/shared_marker.h"

#include "device/tool_roster.h"

namespace vexo::cli {

void SharedMarker::Join() {
  if (holds_++ == 0) written_ = false;
}

// Alone: no other hold here and no other tool process on the roll. A
// process that could not enter the roll cannot see others, as before tools
// shared the marker; one that cannot read it is not alone.
bool SharedMarker::AloneHere() {
  if (holds_ != 1) return false;
  if (!entered_) return true;
  int others = 0;
  return marking_.CountOthers(kMarkingToolsName, others) && others == 0;
}

bool SharedMarker::ReleaseProcess() {
  if (--holds_ > 0) return false;
  bool last = true;
  if (entered_) {
    int others = 0;
    last = marking_.CountOthers(kMarkingToolsName, others) && others == 0;
    marking_.Leave();
    entered_ = false;
  }
  return last && written_;
}

bool SharedMarker::Hold::SetValue(const std::string& keyPath, const std::string& valueName,
                                  std::uint32_t value) {
  SharedMarker& shared = shared_;
  const std::lock_guard guard(shared.mutex_);
  const ProcessLockHold hold(shared.lock_, kToolLockName);
  if (!marking_) {
    marking_ = true;
    shared.Join();
  }
  if (!shared.entered_) shared.entered_ = shared.marking_.Enter(kMarkingToolsName);
  shared.written_ = true;
  shared.keyPath_ = keyPath;
  shared.valueName_ = valueName;
  if (value == 0 && !shared.AloneHere()) return true;  // the last one out writes it
  return shared.store_.SetValue(keyPath, valueName, value);
}

void SharedMarker::Hold::Begin() {
  if (marking_) return;
  SharedMarker& shared = shared_;
  const std::lock_guard guard(shared.mutex_);
  marking_ = true;
  shared.Join();
}

void SharedMarker::Hold::Leave() {
  if (!marking_) return;
  marking_ = false;
  SharedMarker& shared = shared_;
  const std::lock_guard guard(shared.mutex_);
  // Other processes matter only to the last hold here, and only when a run
  // wrote (a command whose runs were all refused has nothing to clear).
  if (shared.holds_ > 1 || (!shared.written_ && !shared.entered_)) {
    --shared.holds_;
    return;
  }
  const ProcessLockHold hold(shared.lock_, kToolLockName);
  if (shared.ReleaseProcess()) shared.store_.SetValue(shared.keyPath_, shared.valueName_, 0);
}

}  // namespace vexo::cli
