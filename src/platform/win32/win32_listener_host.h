#pragma once

#include <windows.h>

#include "device/device_listener.h"

namespace vexo {

// The listener's hidden window: a top-level window of class "DeviceListener"
// that is never shown. The system's device-change notices to top-level
// windows (WM_DEVICECHANGE) and its 500 ms WM_TIMER reach the core's
// listener through its window procedure, on the thread that created it,
// whenever that thread dispatches messages.
class Win32ListenerHost final : public ListenerHost {
 public:
  Win32ListenerHost() = default;
  ~Win32ListenerHost() override;
  Win32ListenerHost(const Win32ListenerHost&) = delete;
  Win32ListenerHost& operator=(const Win32ListenerHost&) = delete;

  ListenerWindowResult CreateListenerWindow() override;
  unsigned StartListenerTimer(unsigned id, unsigned periodMs) override;
  void KillListenerTimer(unsigned id) override;
  void DestroyListenerWindow() override;

  // The window, or null while there is none: where an emulated bus posts the
  // device-change notices that the system would send.
  HWND Window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

inline constexpr const wchar_t* kListenerWindowClass = L"DeviceListener";

}  // namespace vexo
