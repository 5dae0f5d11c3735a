#pragma once

#include <windows.h>

#include "device/shared_counter.h"

namespace vexo {

// The counter as a named section of 4 bytes backed by the paging file
// ("Local\..." is the logon's own namespace), mapped into every holder and
// changed with interlocked operations. The system removes the section with
// its last handle, so a count left by a process that ended without
// detaching goes with the last holder.
class Win32SharedCounter final : public SharedCounter {
 public:
  Win32SharedCounter() = default;
  ~Win32SharedCounter() override;
  Win32SharedCounter(const Win32SharedCounter&) = delete;
  Win32SharedCounter& operator=(const Win32SharedCounter&) = delete;

  bool Open(const std::string& name) override;
  bool Increment(std::int32_t& newValue) override;
  bool Decrement(std::int32_t& newValue) override;
  void Close() override;

 private:
  bool MapCounter();

  HANDLE section_ = nullptr;
  volatile LONG* view_ = nullptr;
};

}  // namespace vexo
