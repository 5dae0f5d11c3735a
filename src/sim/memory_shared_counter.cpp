/*
 * Shares named counters among the MemorySharedCounter objects of one MemoryCounterStore. Each Open
 * adds a holder, and Close drops the entry with its last holder, so a counter opened again
 * afterwards starts at 0.
 */
#include "sim/memory_shared_counter.h"

namespace vexo {

const MemoryCounterStore::Entry* MemoryCounterStore::Find(const std::string& name) const {
  const auto entry = entries_.find(name);
  return entry != entries_.end() ? &entry->second : nullptr;
}

bool MemorySharedCounter::Open(const std::string& name) {
  Close();
  if (failOpen_) return false;
  ++store_.entries_[name].holders;
  name_ = name;
  open_ = true;
  return true;
}

void MemorySharedCounter::Close() {
  if (!open_) return;
  open_ = false;
  const auto entry = store_.entries_.find(name_);
  if (--entry->second.holders == 0) store_.entries_.erase(entry);
}

bool MemorySharedCounter::Add(std::int32_t delta, std::int32_t& newValue) {
  if (!open_) return false;
  // Add works only while open, and then the entry exists because this holder keeps it alive.
  newValue = store_.entries_[name_].value += delta;
  return true;
}

}  // namespace vexo
