#pragma once

#include <windows.h>

#include "app/prompt_window.h"

namespace vexo {

class Win32MainWindowView;

// The re-plug prompt: dialog template 130, run modally by the dialog
// manager or created as a modeless window. Its template has no system menu,
// so no close button; a close request (Alt+F4) reaches the prompt logic and
// the window stays; OK and Cancel (Enter, Escape) do nothing.
class Win32PromptWindow final : public PromptWindow {
 public:
  Win32PromptWindow(HINSTANCE module, PromptEvents& events, HWND parent)
      : module_(module), events_(events), parent_(parent) {}
  ~Win32PromptWindow() override;
  Win32PromptWindow(const Win32PromptWindow&) = delete;
  Win32PromptWindow& operator=(const Win32PromptWindow&) = delete;

  int RunModal() override;
  void EndRun(int result) override;
  bool HasWindow() const override { return window_ != nullptr; }

  bool CreateModeless() override;
  void Show() override;
  void Destroy() override;
  void DispatchOwnMessages() override;

  void SetCaption(const std::string& caption) override;
  void SetText(const std::string& text) override;

  bool StartTimer(unsigned timerId, unsigned periodMs) override;
  void StopTimer(unsigned timerId) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam);

  HINSTANCE module_;
  PromptEvents& events_;
  HWND parent_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool silent_ = false;  // destroying without telling the prompt logic
};

// Makes prompts owned by the main window, whether or not a parent is asked
// for: a modal prompt disables the main window while it runs.
class Win32PromptFactory final : public PromptFactory {
 public:
  Win32PromptFactory(HINSTANCE module, const Win32MainWindowView& mainWindow)
      : module_(module), mainWindow_(mainWindow) {}

  std::unique_ptr<PromptWindow> CreatePromptWindow(PromptEvents& events, PromptParent parent) override;

 private:
  HINSTANCE module_;
  const Win32MainWindowView& mainWindow_;
};

}  // namespace vexo
