#pragma once

#include <string>

namespace vexo {

// A named lock shared by the processes of one logon, held for a few
// operations at a time.
//
// Contract:
// - Acquire waits until this holder has the lock of that name, creating it
//   when it does not exist, and answers true; it answers false (holding
//   nothing) when the lock cannot be made or taken. The wait lasts as long
//   as another holder keeps the lock: holders keep it only for a handful of
//   quick operations.
// - Release gives the lock up; it does nothing when it is not held. The
//   system also gives it up when its holder's process ends, however it ends.
// - One object serves one thread at a time: the threads of a process
//   exclude each other themselves before they ask. Never throws, never
//   touches the user interface.
class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
  virtual bool Acquire(const std::string& name) = 0;
  virtual void Release() = 0;
};

// Holds a ProcessLock for a scope.
class ProcessLockHold {
 public:
  ProcessLockHold(ProcessLock& lock, const std::string& name)
      : lock_(lock), held_(lock.Acquire(name)) {}
  ~ProcessLockHold() {
    if (held_) lock_.Release();
  }
  ProcessLockHold(const ProcessLockHold&) = delete;
  ProcessLockHold& operator=(const ProcessLockHold&) = delete;
  bool Held() const { return held_; }

 private:
  ProcessLock& lock_;
  bool held_;
};

}  // namespace vexo
