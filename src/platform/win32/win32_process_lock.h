#pragma once

#include <windows.h>

#include "device/process_lock.h"

namespace vexo {

// The named lock as a named mutex ("Local\..." is the logon's own
// namespace). A mutex whose holder ended without releasing it is handed to
// the next waiter as abandoned; it is taken all the same, since what it
// guards (counters changed in a fixed order) stays usable.
class Win32ProcessLock final : public ProcessLock {
 public:
  Win32ProcessLock() = default;
  ~Win32ProcessLock() override { Release(); }
  Win32ProcessLock(const Win32ProcessLock&) = delete;
  Win32ProcessLock& operator=(const Win32ProcessLock&) = delete;

  bool Acquire(const std::string& name) override;
  void Release() override;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace vexo
