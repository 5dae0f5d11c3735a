#pragma once

#include <windows.h>

#include "app/ui_services.h"

namespace vexo {

// Real time from the performance counter. A plain Sleep ends on the system's
// timer tick (15.6 ms by default), so a 10 ms wait would take 15.6 ms: this
// clock waits on a high-resolution waitable timer (Windows 10 1803 and
// later), or else raises the timer resolution to 1 ms for its lifetime and
// sleeps. Either way the thread sleeps (no spinning) and dispatches nothing,
// and a wait that wakes early sleeps again for what is left.
class Win32Clock final : public Clock {
 public:
  Win32Clock();
  ~Win32Clock() override;
  Win32Clock(const Win32Clock&) = delete;
  Win32Clock& operator=(const Win32Clock&) = delete;

  void SleepMs(std::uint32_t ms) override;
  std::uint64_t NowMs() const override;

 private:
  std::int64_t Ticks() const;
  void WaitTicks(std::int64_t ticks);

  std::int64_t frequency_ = 1;   // performance-counter ticks per second
  HANDLE timer_ = nullptr;       // high-resolution waitable timer, if the system has one
  bool raisedResolution_ = false;
};

// The keyboard state of the calling thread's input (GetKeyState).
class Win32KeyState final : public KeyState {
 public:
  bool IsKeyDown(char letter) const override;
};

}  // namespace vexo
