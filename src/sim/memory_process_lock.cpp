/*
 * Lets the MemoryProcessLock objects of one MemoryLockStore contend for named locks. Acquire finds
 * or makes the name's entry, blocks on its mutex, then marks it held and counts the acquisition.
 * Release clears the mark before unlocking, so IsHeld never reports a lock that is free.
 */
#include "sim/memory_process_lock.h"

namespace vexo {

MemoryLockStore::Entry& MemoryLockStore::At(const std::string& name) {
  const std::lock_guard guard(guard_);
  return entries_[name];  // std::map keeps its entries where they are
}

std::size_t MemoryLockStore::Acquisitions(const std::string& name) const {
  const std::lock_guard guard(guard_);
  const auto entry = entries_.find(name);
  return entry != entries_.end() ? entry->second.acquisitions : 0;
}

bool MemoryLockStore::IsHeld(const std::string& name) const {
  const std::lock_guard guard(guard_);
  const auto entry = entries_.find(name);
  return entry != entries_.end() && entry->second.held;
}

bool MemoryProcessLock::Acquire(const std::string& name) {
  if (held_ != nullptr || failAcquire_) return false;
  MemoryLockStore::Entry& entry = store_.At(name);
  // The entry's mutex is locked outside guard_, so an Acquire that is waiting does not stop others
  // from reaching the map or from releasing.
  entry.mutex.lock();
  const std::lock_guard guard(store_.guard_);
  entry.held = true;
  ++entry.acquisitions;
  held_ = &entry;
  return true;
}

void MemoryProcessLock::Release() {
  if (held_ == nullptr) return;
  {
    const std::lock_guard guard(store_.guard_);
    held_->held = false;
  }
  held_->mutex.unlock();
  held_ = nullptr;
}

}  // namespace vexo
