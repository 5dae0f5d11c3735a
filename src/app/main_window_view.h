#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/firmware_list.h"

namespace vexo {

// The controls of the main window (dialog template 129). The values are the
// controls' ids; the enumerators stand in the order the controller binds them.
enum class ControlId : int {
  kVerifyButton = 1005,
  kFirmwareList = 1008,
  kWriteButton = 1004,
  kDownloadButton = 1016,
  kFactoryResetButton = 1017,
  kExitButton = 1001,
  kProgressBar = 1007,
  kStatusLine = 1006,
  kListLabel = 1013,
  kPicture = 1009,
};

// One control of the window template: its id and the text it starts with.
struct ControlTemplate {
  ControlId id;
  const char* text;
};

// The window's template caption; start-up replaces it.
inline constexpr const char* kMainWindowTemplateCaption = "VEXO Firmware Updater";

// The controls in template order, which is also the tab order. The list
// (sorted drop-down, no edit field) and the picture (bitmap 131) start empty.
inline constexpr std::array<ControlTemplate, 10> kMainWindowTemplate{{
    {ControlId::kFirmwareList, ""},
    {ControlId::kWriteButton, "write firmware"},
    {ControlId::kVerifyButton, "verify firmware"},
    {ControlId::kDownloadButton, "download"},
    {ControlId::kFactoryResetButton, "factory-reset"},
    {ControlId::kExitButton, "Exit"},  // the default button
    {ControlId::kStatusLine, "Static"},
    {ControlId::kProgressBar, "Progress1"},
    {ControlId::kListLabel, "Select firmware:"},
    {ControlId::kPicture, ""},
}};

// The system menu's close command (also the title bar's close button).
inline constexpr std::uint32_t kSysCommandClose = 0xF060;

enum class MessageIcon { kWarning, kInformation };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };
enum class WindowIconSize { kLarge, kSmall };

// What the main window delivers to the controller, always on the user-interface
// thread. The edition calls these from its event loop (or a nested one).
//
// Contract:
// - OnInitDialog runs once, inside RunModal, after the controls exist and
//   before the window is shown; the window is shown afterwards only if the
//   dialog was not ended during it.
// - OnButtonClicked reports a click on a push button; OnSelectionChange a
//   selection made by the user in the firmware list (never one set by code).
// - OnSysCommand reports a system-menu command (kSysCommandClose for the close
//   button, the system menu's Close and Alt+F4). After it returns the edition
//   applies its default handling, which never ends the dialog by itself.
// - Enter and Escape are not delivered and do not end the dialog. Only
//   MainWindowView::EndDialog ends it.
class MainWindowEvents {
 public:
  virtual ~MainWindowEvents() = default;

  virtual bool OnInitDialog() = 0;
  virtual void OnButtonClicked(ControlId id) = 0;
  virtual void OnSelectionChange(ControlId id) = 0;
  virtual void OnSysCommand(std::uint32_t command) = 0;
};

// The main window as the controller sees it.
//
// Texts, in both directions, are UTF-8. The core has already widened its
// narrow texts (the version texts with their 8-bit variant letter) one byte
// to one character, byte b becoming U+00bb, so a front end only decodes
// UTF-8 (Qt: QString::fromStdString; Win32: MultiByteToWideChar with CP_UTF8
// into UTF-16) and never reads the bytes in a code page of its own. It shows
// every character as it is: "\r\n" is a line break in message texts and the
// status line; a firmware list entry never holds one (FirmwareList).
//
// Contract:
// - RunModal creates the window from its template, calls events.OnInitDialog,
//   shows the window unless it was ended, and dispatches every message of the
//   thread (user input, device notices, timers) until EndDialog; it returns
//   the result given to EndDialog.
// - EndDialog(result) makes RunModal return once the handler now running has
//   returned; the window does not take input afterwards. It does not block.
// - ShowMessage shows a message box owned by the window (or ownerless while
//   the window is not yet shown) and returns the button pressed: kOk for
//   MessageButtons::kOk, kYes or kNo for kYesNo. While it is open it runs a
//   nested loop that dispatches every message of the thread, device notices
//   included, so the controller's handlers may run inside it.
// - SetProgressRange/SetProgressPosition drive the progress bar with a 32-bit
//   range; positions outside the range are clamped by the bar.
// - SetWindowIcon sets the program's icon (resource 128) as the window's large
//   or small icon; the edition also draws it when the window is minimised.
// - ApplyStartupLayout lays the window out as start-up wants it: the status
//   line, the progress bar and the Exit button get a right margin equal to the
//   write button's left margin; the picture is centred horizontally at the top.
// - Begin/EndWaitCursor show and remove the busy cursor; calls nest.
// - The firmware list is the window's sorted drop-down list (FirmwareList).
// - Nothing here throws; nothing but RunModal and ShowMessage dispatches.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  virtual int RunModal(MainWindowEvents& events) = 0;
  virtual void EndDialog(int result) = 0;

  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& title) = 0;

  virtual void SetControlText(ControlId id, const std::string& text) = 0;
  virtual void EnableControl(ControlId id, bool enabled) = 0;
  virtual void ShowControl(ControlId id, bool visible) = 0;
  virtual void SetFocus(ControlId id) = 0;

  virtual FirmwareList& GetFirmwareList() = 0;

  virtual void SetProgressRange(std::uint32_t lower, std::uint32_t upper) = 0;
  virtual void SetProgressPosition(std::uint32_t position) = 0;

  virtual void SetWindowIcon(WindowIconSize size) = 0;
  virtual void ApplyStartupLayout() = 0;

  virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                    MessageIcon icon, MessageButtons buttons) = 0;

  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
};

// Shows the busy cursor for the lifetime of the object.
class WaitCursor {
 public:
  explicit WaitCursor(MainWindowView& view) : view_(view) { view_.BeginWaitCursor(); }
  ~WaitCursor() { view_.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  MainWindowView& view_;
};

}  // namespace vexo
