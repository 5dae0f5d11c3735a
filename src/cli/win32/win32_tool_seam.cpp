#include "cli/win32/win32_tool_seam.h"

#include <atomic>
#include <string>

#include "platform/win32/win32_device_place.h"

namespace vexo::cli {
namespace {

constexpr const wchar_t* kNoticeWindowClass = L"VexoToolDeviceNotices";

// How long a closing console waits for the tool to tidy up: the system
// ends the process 5 seconds after the close whatever the handler does.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> interrupts{0};
// Set once the tool has finished; a closing console's handler waits for it.
HANDLE finished = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second press falls through to the default handler, which ends the program.
      return interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
      // The process ends as soon as this handler returns: it raises the flag
      // and holds the close back until the tool has stopped and tidied up,
      // then until the program's own exit (which gives back its instance
      // number) has ended the process, or the system does.
      interrupts.fetch_add(1);
      if (finished != nullptr) WaitForSingleObject(finished, kCloseGraceMs);
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Win32DeviceNotices::Win32DeviceNotices() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kNoticeWindowClass;
  RegisterClassW(&windowClass);
  window_ = CreateWindowExW(0, kNoticeWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32DeviceNotices::~Win32DeviceNotices() {
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK Win32DeviceNotices::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    auto* self = reinterpret_cast<Win32DeviceNotices*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) self->changed_ = true;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool Win32DeviceNotices::Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

bool Win32DeviceNotices::WaitForChange(std::uint32_t ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (Pump()) return true;
    if (IsConsoleInterruptRaised()) return false;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

std::optional<DeviceLocation> Win32DeviceSite::Locate(const InterfaceInfo& info) const {
  const std::optional<HubPort> place = HubPortFromLocation(NodeLocationInformation(info.deviceInstance));
  if (!place) return std::nullopt;
  return DeviceLocation{place->hub, place->port};
}

bool Win32DeviceSite::MayOpen(const InterfaceInfo&, std::string&) const { return true; }

std::string Win32DeviceSite::PortPath(const InterfaceInfo& info) const {
  return PortPathFromLocation(NodeLocationInformation(info.deviceInstance));
}

std::string Win32DeviceSite::SerialNumber(const InterfaceInfo& info) const {
  return SerialFromInstanceId(NodeUsbInstanceId(info.deviceInstance));
}

ConsoleInterrupts::ConsoleInterrupts() {
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

ConsoleInterrupts::~ConsoleInterrupts() {
  if (finished != nullptr) SetEvent(finished);
}

bool IsConsoleInterruptRaised() { return interrupts.load() > 0; }

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace vexo::cli
