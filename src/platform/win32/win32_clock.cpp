/*
 * Reads time from the performance counter and sleeps on a high-resolution waitable timer, or with
 * Sleep after raising the timer resolution to 1 ms when that timer cannot be made. The constructor
 * picks the way and the destructor undoes it; SleepMs loops over WaitTicks until the counter
 * passes its deadline.
 */
#include "platform/win32/win32_clock.h"

#include <mmsystem.h>

namespace vexo {
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif

constexpr UINT kTimerResolutionMs = 1;

}  // namespace

Win32Clock::Win32Clock() {
  LARGE_INTEGER frequency{};
  // frequency_ stays 1 when the query fails, so the divisions in WaitTicks and NowMs never divide
  // by zero.
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) frequency_ = frequency.QuadPart;
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  // The resolution is raised only for the fallback, and raisedResolution_ records it so the
  // destructor ends just the period begun here.
  if (timer_ == nullptr) raisedResolution_ = timeBeginPeriod(kTimerResolutionMs) == TIMERR_NOERROR;
}

Win32Clock::~Win32Clock() {
  if (timer_ != nullptr) CloseHandle(timer_);
  if (raisedResolution_) timeEndPeriod(kTimerResolutionMs);
}

std::int64_t Win32Clock::Ticks() const {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void Win32Clock::SleepMs(std::uint32_t ms) {
  // At 10 MHz, a 10 ms wait ends 100,000 ticks from now.
  const std::int64_t deadline = Ticks() + static_cast<std::int64_t>(ms) * frequency_ / 1000;
  for (std::int64_t left = deadline - Ticks(); left > 0; left = deadline - Ticks()) WaitTicks(left);
}

// Sleeps about `ticks` of the performance counter, never much less.
void Win32Clock::WaitTicks(std::int64_t ticks) {
  if (timer_ != nullptr) {
    // Relative due time in 100 ns units, rounded up.
    LARGE_INTEGER due{};
    // Negative means relative. At 3 MHz, 1 tick gives (10,000,000 + 2,999,999) / 3,000,000 = 4
    // units, 400 ns rather than 333.
    due.QuadPart = -((ticks * 10'000'000 + frequency_ - 1) / frequency_);
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_, INFINITE);
      return;
    }
  }
  // Also taken when setting the timer fails; rounding up to whole milliseconds keeps the wait from
  // ending short.
  const std::int64_t ms = (ticks * 1000 + frequency_ - 1) / frequency_;
  Sleep(static_cast<DWORD>(ms));
}

std::uint64_t Win32Clock::NowMs() const {
  const std::int64_t ticks = Ticks();
  // Split so that the product cannot overflow for any uptime.
  return static_cast<std::uint64_t>(ticks / frequency_ * 1000 + ticks % frequency_ * 1000 / frequency_);
}

bool Win32KeyState::IsKeyDown(char letter) const {
  // Letter virtual-key codes equal the uppercase ASCII codes, so lowercase letters answer false.
  if (letter < 'A' || letter > 'Z') return false;
  return (GetKeyState(letter) & 0x8000) != 0;
}

}  // namespace vexo
