#pragma once

#include <windows.h>

#include "app/main_window_view.h"
#include "ui/win32/combo_firmware_list.h"

namespace vexo {

// The main window: dialog template 129 run modally by the dialog manager.
// Its dialog procedure delivers button clicks, the firmware list's selection
// changes and system commands to the controller; OK and Cancel (Enter on no
// button, Escape) do nothing. Message boxes are owned by the window once it
// is shown and are captioned by the caller.
class Win32MainWindowView final : public MainWindowView {
 public:
  explicit Win32MainWindowView(HINSTANCE module) : module_(module) {}
  Win32MainWindowView(const Win32MainWindowView&) = delete;
  Win32MainWindowView& operator=(const Win32MainWindowView&) = delete;

  int RunModal(MainWindowEvents& events) override;
  void EndDialog(int result) override;

  std::string GetTitle() const override;
  void SetTitle(const std::string& title) override;

  void SetControlText(ControlId id, const std::string& text) override;
  void EnableControl(ControlId id, bool enabled) override;
  void ShowControl(ControlId id, bool visible) override;
  void SetFocus(ControlId id) override;

  FirmwareList& GetFirmwareList() override { return list_; }

  void SetProgressRange(std::uint32_t lower, std::uint32_t upper) override;
  void SetProgressPosition(std::uint32_t position) override;

  void SetWindowIcon(WindowIconSize size) override;
  void ApplyStartupLayout() override;

  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) override;

  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  // The window while it exists; the owner of the prompts.
  HWND Window() const { return window_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(ControlId id) const { return GetDlgItem(window_, static_cast<int>(id)); }

  HINSTANCE module_;
  HWND window_ = nullptr;
  MainWindowEvents* events_ = nullptr;
  ComboFirmwareList list_;
  int waitCursors_ = 0;
};

}  // namespace vexo
