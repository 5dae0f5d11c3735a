/*
 * Holds a named mutex across processes: Acquire creates or opens it and waits without limit, also
 * taking it when abandoned; Release gives it up and closes the handle.
 */
#include "platform/win32/win32_process_lock.h"

#include "platform/win32/win32_text.h"

namespace vexo {

bool Win32ProcessLock::Acquire(const std::string& name) {
  if (mutex_ != nullptr) return false;  // one hold at a time
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8(name).c_str());
  if (mutex == nullptr) return false;
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return false;
  }
  mutex_ = mutex;
  return true;
}

void Win32ProcessLock::Release() {
  if (mutex_ == nullptr) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace vexo
