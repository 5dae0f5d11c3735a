/*
 * Runs the main dialog modally and turns its window messages into calls on the MainWindowEvents
 * given to RunModal, while the setters write straight to the dialog's controls. The static dialog
 * procedure finds the view through the pointer stored in the dialog's user data at WM_INITDIALOG,
 * so each later message reaches HandleMessage on the same object. Every setter does nothing while
 * no window exists, so calls before the dialog opens or after WM_DESTROY are ignored. Wait cursors
 * nest by count and are kept on screen through WM_SETCURSOR until the count falls back to zero.
 */
#include "ui/win32/win32_main_window_view.h"

#include <commctrl.h>

#include <vector>

#include "platform/win32/win32_text.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/window_placement.h"

namespace vexo {
namespace {

// Reads the length first and allocates one extra character for the terminator; only the characters
// actually copied are converted to UTF-8, and a copy that returns zero or less gives an empty
// string.
std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  return Utf8FromWide(std::wstring_view(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0)));
}

// A control's client area in the dialog's client coordinates.
RECT ClientRectInDialog(HWND dialog, HWND control) {
  RECT rect{};
  GetClientRect(control, &rect);
  // With a count of 2 the RECT is treated as its two corner points, so left/top and right/bottom
  // are converted together.
  MapWindowPoints(control, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void MoveTo(HWND control, const RECT& rect) {
  MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

}  // namespace

// events_ must be set before the dialog starts because WM_INITDIALOG already calls into it; it is
// cleared once DialogBoxParamW returns the value passed to EndDialog.
int Win32MainWindowView::RunModal(MainWindowEvents& events) {
  events_ = &events;
  const INT_PTR result = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, &DialogProc,
                                         reinterpret_cast<LPARAM>(this));
  events_ = nullptr;
  return static_cast<int>(result);
}

INT_PTR CALLBACK Win32MainWindowView::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32MainWindowView*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
    self->list_.Attach(GetDlgItem(window, IDC_FIRMWARE_LIST));
  }
  // Messages that arrive before WM_INITDIALOG find no stored pointer and return FALSE, leaving
  // them to the default handling.
  auto* self = reinterpret_cast<Win32MainWindowView*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Win32MainWindowView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      events_->OnInitDialog();
      if (window_ != nullptr) CentreDialog(window_);
      // The controller sets the focus itself where it wants one.
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == IDOK || id == IDCANCEL) return TRUE;  // Enter and Escape do nothing
      if (id == IDC_FIRMWARE_LIST) {
        if (code == CBN_SELCHANGE) events_->OnSelectionChange(ControlId::kFirmwareList);
        return TRUE;
      }
      // lParam holds the sending control's handle, so a command from a menu or accelerator (lParam
      // zero) is not passed on; the control id is used as the ControlId as it stands.
      if (code == BN_CLICKED && lParam != 0) events_->OnButtonClicked(static_cast<ControlId>(id));
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command, so the mask keeps only the command
      // itself.
      events_->OnSysCommand(static_cast<std::uint32_t>(wParam & 0xFFF0));
      return FALSE;  // the default handling follows; a close then reaches Cancel, which does nothing
    case WM_SETCURSOR:
      if (waitCursors_ > 0) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // A dialog procedure returns its message result through DWLP_MSGRESULT; TRUE tells the
        // system the cursor is set, so it does not put the class cursor back.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // The list lets go of its combo box while the box still exists; clearing window_ turns the
      // controller's later calls into no-ops.
      list_.Detach();
      window_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void Win32MainWindowView::EndDialog(int result) {
  if (window_ != nullptr) ::EndDialog(window_, result);
}

std::string Win32MainWindowView::GetTitle() const { return window_ != nullptr ? WindowText(window_) : std::string(); }

void Win32MainWindowView::SetTitle(const std::string& title) {
  if (window_ != nullptr) SetWindowTextW(window_, WideFromUtf8(title).c_str());
}

void Win32MainWindowView::SetControlText(ControlId id, const std::string& text) {
  if (window_ != nullptr) SetWindowTextW(Control(id), WideFromUtf8(text).c_str());
}

void Win32MainWindowView::EnableControl(ControlId id, bool enabled) {
  if (window_ != nullptr) EnableWindow(Control(id), enabled ? TRUE : FALSE);
}

void Win32MainWindowView::ShowControl(ControlId id, bool visible) {
  if (window_ != nullptr) ShowWindow(Control(id), visible ? SW_SHOW : SW_HIDE);
}

void Win32MainWindowView::SetFocus(ControlId id) {
  if (window_ != nullptr) SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(id)), TRUE);
}

void Win32MainWindowView::SetProgressRange(std::uint32_t lower, std::uint32_t upper) {
  if (window_ != nullptr) {
    SendMessageW(Control(ControlId::kProgressBar), PBM_SETRANGE32, static_cast<WPARAM>(lower),
                 static_cast<LPARAM>(upper));
  }
}

void Win32MainWindowView::SetProgressPosition(std::uint32_t position) {
  if (window_ != nullptr) SendMessageW(Control(ControlId::kProgressBar), PBM_SETPOS, position, 0);
}

void Win32MainWindowView::SetWindowIcon(WindowIconSize size) {
  if (window_ == nullptr) return;
  const bool large = size == WindowIconSize::kLarge;
  // Shared icons are the system's to free.
  auto* icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON),
                                             GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON), LR_SHARED));
  SendMessageW(window_, WM_SETICON, large ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Win32MainWindowView::ApplyStartupLayout() {
  if (window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  const LONG width = client.right;
  // The write button's left edge serves as the margin: the status line, progress bar and exit
  // button are stretched to end that far from the right edge, so a 400-wide client with the button
  // at x=10 puts their right edges at 390.
  const LONG margin = ClientRectInDialog(window_, Control(ControlId::kWriteButton)).left;
  for (const ControlId id : {ControlId::kStatusLine, ControlId::kProgressBar, ControlId::kExitButton}) {
    RECT rect = ClientRectInDialog(window_, Control(id));
    rect.right = width - margin;
    MoveTo(Control(id), rect);
  }
  HWND picture = Control(ControlId::kPicture);
  RECT rect = ClientRectInDialog(window_, picture);
  const LONG pictureWidth = rect.right - rect.left;
  const LONG pictureHeight = rect.bottom - rect.top;
  // The picture keeps its size, moves to the top edge and is centred between its old left and
  // right gaps: left 20 and right 300 in a 400-wide client give (20+100)/2 = 60, so it spans 60 to
  // 340.
  rect.left = (rect.left + (width - rect.right)) / 2;
  rect.right = rect.left + pictureWidth;
  rect.top = 0;
  rect.bottom = pictureHeight;
  MoveTo(picture, rect);
}

MessageAnswer Win32MainWindowView::ShowMessage(const std::string& text, const std::string& caption,
                                               MessageIcon icon, MessageButtons buttons) {
  // The message box is owned by the dialog only while the dialog is visible; before that it has no
  // owner.
  HWND owner = window_ != nullptr && IsWindowVisible(window_) ? window_ : nullptr;
  const UINT style = (icon == MessageIcon::kWarning ? MB_ICONWARNING : MB_ICONINFORMATION) |
                     (buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK);
  const int answer = MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), style);
  // With an OK button any answer counts as OK; with Yes and No, anything other than Yes counts as
  // No.
  if (buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  return answer == IDYES ? MessageAnswer::kYes : MessageAnswer::kNo;
}

void Win32MainWindowView::BeginWaitCursor() {
  ++waitCursors_;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void Win32MainWindowView::EndWaitCursor() {
  // An unmatched call is ignored so the count never goes negative; only the call that brings it to
  // zero restores the arrow.
  if (waitCursors_ == 0) return;
  if (--waitCursors_ == 0) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace vexo
