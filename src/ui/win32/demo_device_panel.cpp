/*
 * Runs a modeless dialog from the IDD_DEMO_DEVICE template; its text shows the emulated device's
 * state and its button plugs the device into the virtual bus or unplugs it. DialogProc finds the
 * panel through DWLP_USER, which is set from the creation parameter at WM_INITDIALOG. Each toggle
 * ends with Refresh, and other code may call Refresh too.
 */
#include "ui/win32/demo_device_panel.h"

#include "platform/win32/win32_text.h"
#include "ui/win32/demo_resource_ids.h"

namespace vexo {

DemoDevicePanel::~DemoDevicePanel() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool DemoDevicePanel::Create() {
  window_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_DEMO_DEVICE), nullptr, &DialogProc,
                               reinterpret_cast<LPARAM>(this));
  if (window_ == nullptr) return false;
  RECT area{};
  // The work area leaves out the taskbar. The window is moved to its top-left corner without being
  // resized, reordered or activated.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  SetWindowPos(window_, nullptr, area.left, area.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Refresh();
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  return true;
}

void DemoDevicePanel::Refresh() {
  if (window_ == nullptr) return;
  const bool present = bus_.IsPresent(device_);
  // With one device on the bus, a pending return is this device's restart.
  const char* state = present ? "plugged in" : bus_.NextDueMs() ? "restarting" : "unplugged";
  const std::string text = description_ + ": " + state + ".";
  // Refresh may run often, so when the text has not changed the controls are left untouched.
  if (text == shown_) return;
  shown_ = text;
  SetDlgItemTextW(window_, IDC_DEMO_DEVICE_STATE, WideFromUtf8(text).c_str());
  SetDlgItemTextW(window_, IDC_DEMO_PLUG, present ? L"Unplug" : L"Plug in");
}

void DemoDevicePanel::TogglePlug() {
  if (bus_.IsPresent(device_)) {
    bus_.Unplug(device_);
  } else {
    bus_.Plug(device_);
  }
  Refresh();
}

INT_PTR CALLBACK DemoDevicePanel::DialogProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Any message that arrives before WM_INITDIALOG finds no pointer and is answered FALSE.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* self = reinterpret_cast<DemoDevicePanel*>(GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_DEMO_PLUG && HIWORD(wParam) == BN_CLICKED) {
    self->TogglePlug();
    return TRUE;
  }
  // The panel stays as long as the demo runs: Escape and close requests do
  // nothing.
  return message == WM_COMMAND || message == WM_CLOSE ? TRUE : FALSE;
}

}  // namespace vexo
