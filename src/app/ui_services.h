#pragma once

#include <cstdint>

namespace vexo {

// Time for pacing and waits.
//
// Contract: SleepMs blocks the calling thread for `ms` milliseconds and
// dispatches no message meanwhile; NowMs answers a monotonic time in
// milliseconds. Neither throws.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(std::uint32_t ms) = 0;
  virtual std::uint64_t NowMs() const = 0;
};

// The keyboard as the user-interface thread sees it now.
//
// Contract: IsKeyDown answers whether the letter key ('A' to 'Z') is held
// down at this moment of the user-interface thread's input; any other
// character answers false. Never blocks, never throws.
class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool IsKeyDown(char letter) const = 0;
};

// The user-interface services the procedures use besides the windows.
struct UiServices {
  Clock& clock;
  KeyState& keys;
};

}  // namespace vexo
