/*
 * Serves the listener host with a hidden Win32 window. The window procedure passes WM_TIMER ids to
 * OnListenerTimer and WM_DEVICECHANGE notices, reduced to a DeviceChangeKind, to
 * OnListenerDeviceChange. The window, its timers and these calls run on the thread that created
 * the window, as it dispatches messages. DestroyListenerWindow, which the destructor also runs,
 * ends the window and with it the timers.
 */
#include "platform/win32/win32_listener_host.h"

namespace vexo {
namespace {

// The device-change notices of interest (Dbt.h).
constexpr WPARAM kDevNodesChanged = 0x0007;
constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;

// Any other notice becomes kOther and is still passed on.
DeviceChangeKind ChangeKind(WPARAM notice) {
  switch (notice) {
    case kDevNodesChanged:
      return DeviceChangeKind::kNodesChanged;
    case kDeviceArrival:
      return DeviceChangeKind::kArrival;
    case kDeviceRemoveComplete:
      return DeviceChangeKind::kRemoveComplete;
    default:
      return DeviceChangeKind::kOther;
  }
}

LRESULT CALLBACK ListenerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    // For WM_TIMER, wParam carries the id the timer was started with.
    OnListenerTimer(static_cast<unsigned>(wParam));
  } else if (message == WM_DEVICECHANGE) {
    OnListenerDeviceChange(ChangeKind(wParam));
  }
  // Handled or not, every message reaches the default procedure.
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Win32ListenerHost::~Win32ListenerHost() { DestroyListenerWindow(); }

ListenerWindowResult Win32ListenerHost::CreateListenerWindow() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = &ListenerWindowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kListenerWindowClass;
  // Clearing the error first makes the code read after a failed registration belong to this call.
  SetLastError(0);
  if (RegisterClassW(&windowClass) == 0) {
    const DWORD error = GetLastError();
    // A class registered by an earlier start is the same class; a failure
    // that names no error is taken as success.
    if (error != ERROR_CLASS_ALREADY_EXISTS && error != 0) return ListenerWindowResult::kRegistrationFailed;
  }
  window_ = CreateWindowExW(0, kListenerWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, module,
                            nullptr);
  return window_ != nullptr ? ListenerWindowResult::kCreated : ListenerWindowResult::kNoWindow;
}

// Returns 0 when there is no window or SetTimer fails; starting an id that is already running
// replaces its period.
unsigned Win32ListenerHost::StartListenerTimer(unsigned id, unsigned periodMs) {
  if (window_ == nullptr) return 0;
  return static_cast<unsigned>(SetTimer(window_, id, periodMs, nullptr));
}

void Win32ListenerHost::KillListenerTimer(unsigned id) {
  if (window_ != nullptr) KillTimer(window_, id);
}

void Win32ListenerHost::DestroyListenerWindow() {
  if (window_ == nullptr) return;
  DestroyWindow(window_);
  // Nulling the handle makes a second call, or the destructor, do nothing; the class stays
  // registered.
  window_ = nullptr;
}

}  // namespace vexo
