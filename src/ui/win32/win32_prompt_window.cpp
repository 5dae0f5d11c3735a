#include "ui/win32/win32_prompt_window.h"

#include "platform/win32/win32_text.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/window_placement.h"
#include "ui/win32/win32_main_window_view.h"

namespace vexo {

Win32PromptWindow::~Win32PromptWindow() {
  silent_ = true;
  if (window_ != nullptr) DestroyWindow(window_);
}

int Win32PromptWindow::RunModal() {
  modal_ = true;
  const INT_PTR result = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_PROMPT), parent_, &DialogProc,
                                         reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return static_cast<int>(result);
}

void Win32PromptWindow::EndRun(int result) {
  if (window_ == nullptr) return;
  if (modal_) {
    EndDialog(window_, result);
  } else {
    ShowWindow(window_, SW_HIDE);
  }
}

bool Win32PromptWindow::CreateModeless() {
  if (window_ != nullptr) return true;
  modal_ = false;
  return CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_PROMPT), parent_, &DialogProc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Win32PromptWindow::Show() {
  if (window_ != nullptr) ShowWindow(window_, SW_SHOW);
}

void Win32PromptWindow::Destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void Win32PromptWindow::DispatchOwnMessages() {
  // Only this window's messages (its timers among them): nothing else of the
  // thread runs meanwhile.
  MSG message;
  while (window_ != nullptr && PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void Win32PromptWindow::SetCaption(const std::string& caption) {
  if (window_ != nullptr) SetWindowTextW(window_, WideFromUtf8(caption).c_str());
}

void Win32PromptWindow::SetText(const std::string& text) {
  if (window_ != nullptr) SetDlgItemTextW(window_, IDC_PROMPT_TEXT, WideFromUtf8(text).c_str());
}

bool Win32PromptWindow::StartTimer(unsigned timerId, unsigned periodMs) {
  return window_ != nullptr && SetTimer(window_, timerId, periodMs, nullptr) != 0;
}

void Win32PromptWindow::StopTimer(unsigned timerId) {
  if (window_ != nullptr) KillTimer(window_, timerId);
}

INT_PTR CALLBACK Win32PromptWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<Win32PromptWindow*>(lParam)->window_ = window;
  }
  auto* self = reinterpret_cast<Win32PromptWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->HandleMessage(message, wParam) : FALSE;
}

INT_PTR Win32PromptWindow::HandleMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_INITDIALOG:
      CentreDialog(window_);
      events_.OnInitDialog();
      return TRUE;
    case WM_TIMER:
      events_.OnTimer(static_cast<unsigned>(wParam));
      return TRUE;
    case WM_CLOSE:
      events_.OnCloseRequest();
      return TRUE;  // the prompt stays
    case WM_COMMAND:
      return TRUE;  // OK and Cancel do nothing
    case WM_DESTROY:
      SetWindowLongPtrW(window_, DWLP_USER, 0);
      window_ = nullptr;
      if (!silent_) events_.OnDestroyWindow();
      return FALSE;
    default:
      return FALSE;
  }
}

// A prompt made without a parent (the exit prompt) is owned by the main
// window all the same, as the dialog framework makes the application's main
// window the owner of a modal run that names none: the run then disables the
// main window, so no command of it (a write, a second exit) can start while
// the prompt waits.
std::unique_ptr<PromptWindow> Win32PromptFactory::CreatePromptWindow(PromptEvents& events,
                                                                     PromptParent /*parent*/) {
  return std::make_unique<Win32PromptWindow>(module_, events, mainWindow_.Window());
}

}  // namespace vexo
