/*
 * Counts, per name, the MemoryProcessRoll objects entered on it in a shared MemoryRollStore. Each
 * roll object is on at most one name: Enter leaves the old one first. Leave removes a name whose
 * count reaches zero.
 */
#include "sim/memory_process_roll.h"

namespace vexo {

int MemoryRollStore::Entries(const std::string& name) const {
  const std::lock_guard guard(guard_);
  const auto entry = entries_.find(name);
  return entry != entries_.end() ? entry->second : 0;
}

bool MemoryProcessRoll::Enter(const std::string& name) {
  Leave();
  if (failEnter_) return false;
  const std::lock_guard guard(store_.guard_);
  ++store_.entries_[name];
  name_ = name;
  entered_ = true;
  return true;
}

bool MemoryProcessRoll::CountOthers(const std::string& name, int& count) {
  if (failCount_) return false;
  const std::lock_guard guard(store_.guard_);
  const auto entry = store_.entries_.find(name);
  const int all = entry != store_.entries_.end() ? entry->second : 0;
  // The caller's own entry is left out only when it is on this very name: three entries, one of
  // them ours, give 2.
  count = all - (entered_ && name == name_ ? 1 : 0);
  return true;
}

void MemoryProcessRoll::Leave() {
  if (!entered_) return;
  entered_ = false;
  const std::lock_guard guard(store_.guard_);
  const auto entry = store_.entries_.find(name_);
  if (--entry->second == 0) store_.entries_.erase(entry);
}

}  // namespace vexo
