#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vexo::test {

// Drives another process's windows the way a user would, by window messages:
// finds its top-level windows by class and title, reads control texts,
// presses buttons, picks list entries, and answers message boxes.
class WindowDriver {
 public:
  explicit WindowDriver(DWORD processId) : processId_(processId) {}

  // The process's visible top-level dialog whose title passes `match`.
  HWND FindDialog(const std::function<bool(const std::wstring&)>& match) const;
  // Waits (in real time, up to a generous limit) until FindDialog finds one.
  HWND WaitForDialog(const std::function<bool(const std::wstring&)>& match) const;
  HWND WaitForDialogTitled(const std::wstring& title) const;
  // How many of the process's visible top-level dialogs have this title.
  int CountDialogsTitled(const std::wstring& title) const;

  static std::wstring Text(HWND window);
  static std::wstring ControlText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }
  // Waits until the control shows `text`; answers whether it did.
  static bool WaitForControlText(HWND dialog, int id, const std::wstring& text);

  // A click on a push button, as the button reports it to its dialog.
  static void Click(HWND dialog, int id);
  // The user picks entry `index` of a drop-down list.
  static void Pick(HWND dialog, int listId, int index);

  // The text of a message box (its static text) and its answer by button id
  // (IDOK, IDYES, IDNO).
  static std::wstring MessageText(HWND box) { return ControlText(box, 0xFFFF); }
  static void Answer(HWND box, int buttonId);

  // The user's mouse: a left click at a point of the screen, delivered as
  // hardware input to whatever window the system finds there. Unlike Click,
  // it reaches no window that is disabled.
  static bool MouseClick(POINT at);
  // A point of `window` that `cover` does not hide, if there is one.
  static std::optional<POINT> PointOutside(HWND window, HWND cover);

 private:
  DWORD processId_;
};

// Waits in real time (up to a generous limit) until `done` answers true.
bool WaitUntil(const std::function<bool()>& done);

// The whole screen as a BMP file; answers whether it was written.
bool SaveScreenshot(const std::filesystem::path& file);

}  // namespace vexo::test
