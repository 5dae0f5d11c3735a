#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "device/process_lock.h"

namespace vexo {

// Named locks in memory, shared by the MemoryProcessLock objects of one
// store as a logon's processes share a named lock.
class MemoryLockStore {
 public:
  // How many times the lock of this name has been taken.
  std::size_t Acquisitions(const std::string& name) const;
  // Whether somebody holds the lock of this name now.
  bool IsHeld(const std::string& name) const;

 private:
  friend class MemoryProcessLock;
  struct Entry {
    std::mutex mutex;
    bool held = false;
    std::size_t acquisitions = 0;
  };
  Entry& At(const std::string& name);

  mutable std::mutex guard_;  // over the map, not the locks
  std::map<std::string, Entry> entries_;
};

// One holder of a lock in a MemoryLockStore (one "process").
class MemoryProcessLock final : public ProcessLock {
 public:
  explicit MemoryProcessLock(MemoryLockStore& store) : store_(store) {}
  ~MemoryProcessLock() override { Release(); }
  MemoryProcessLock(const MemoryProcessLock&) = delete;
  MemoryProcessLock& operator=(const MemoryProcessLock&) = delete;

  void FailAcquire(bool fail) { failAcquire_ = fail; }

  bool Acquire(const std::string& name) override;
  void Release() override;

 private:
  MemoryLockStore& store_;
  MemoryLockStore::Entry* held_ = nullptr;
  bool failAcquire_ = false;
};

}  // namespace vexo
