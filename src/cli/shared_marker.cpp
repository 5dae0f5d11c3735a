#include "cli/shared_marker.h"

#include "device/tool_roster.h"

namespace vexo::cli {

bool SharedMarker::Join() {
  if (markingRuns_++ > 0) return true;
  std::int32_t value = 0;
  counted_ = marking_.Open(kMarkingToolsName) && marking_.Increment(value);
  if (!counted_) marking_.Close();
  return counted_;
}

// The counter has no plain read: the value is taken by a step there and
// back, which nobody sees, because every tool changes it under the lock.
bool SharedMarker::AloneHere() {
  if (markingRuns_ != 1) return false;
  if (!counted_) return true;  // no counter: this process cannot see others, as before tools shared
  std::int32_t value = 0;
  std::int32_t ignored = 0;
  if (!marking_.Increment(value)) return false;
  marking_.Decrement(ignored);
  return value == 2;
}

bool SharedMarker::ReleaseProcess() {
  if (--markingRuns_ > 0) return false;
  if (!counted_) return true;
  std::int32_t value = 0;
  const bool decremented = marking_.Decrement(value);
  marking_.Close();
  counted_ = false;
  return decremented && value <= 0;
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
  shared.keyPath_ = keyPath;
  shared.valueName_ = valueName;
  if (value == 0 && !shared.AloneHere()) return true;  // the last one out writes it
  return shared.store_.SetValue(keyPath, valueName, value);
}

void SharedMarker::Hold::Leave() {
  if (!marking_) return;
  marking_ = false;
  SharedMarker& shared = shared_;
  const std::lock_guard guard(shared.mutex_);
  const ProcessLockHold hold(shared.lock_, kToolLockName);
  if (shared.ReleaseProcess()) shared.store_.SetValue(shared.keyPath_, shared.valueName_, 0);
}

}  // namespace vexo::cli
