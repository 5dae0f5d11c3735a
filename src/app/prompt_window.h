#pragma once

#include <memory>
#include <string>

namespace vexo {

// The re-plug prompt's window (dialog template 130): a small window with a
// title bar, no system menu and so no close button, and one static text.
inline constexpr int kPromptTextControl = 1010;
inline constexpr const char* kPromptTemplateCaption = "Update successful";
inline constexpr const char* kPromptTemplateText = "Unplug the updated device now.";

// The prompt's timers: the restart timer fires first, then the watch timer.
inline constexpr unsigned kRestartTimerId = 123;
inline constexpr unsigned kWatchTimerId = 124;
inline constexpr unsigned kPromptTimerPeriodMs = 500;
// The plug wait's limit: a one-shot use of a third timer.
inline constexpr unsigned kPlugLimitTimerId = 125;
inline constexpr unsigned kPlugWaitLimitMs = 40000;

enum class PromptParent { kNone, kMainWindow };

// What a prompt window delivers to the prompt logic, on the user-interface
// thread, while its messages are dispatched.
//
// Contract:
// - OnInitDialog runs when the window has been created (modal or modeless),
//   before it is shown.
// - OnTimer reports a tick of a timer started with StartTimer.
// - OnCloseRequest reports Alt+F4 or any other request to close; the window
//   stays open afterwards. Enter and Escape are not delivered and do nothing.
// - OnDestroyWindow runs when the window goes (end of a modal run, Destroy).
class PromptEvents {
 public:
  virtual ~PromptEvents() = default;

  virtual void OnInitDialog() = 0;
  virtual void OnTimer(unsigned timerId) = 0;
  virtual void OnCloseRequest() = 0;
  virtual void OnDestroyWindow() = 0;
};

// One prompt window, made by a PromptFactory. It has no window until a modal
// run or CreateModeless makes one.
//
// Contract:
// - RunModal creates the window from the template, calls OnInitDialog, shows
//   it and dispatches every message of the thread (device notices included)
//   until EndRun; then it destroys the window (OnDestroyWindow) and returns
//   the result.
// - EndRun(result) ends a modal run once the handler now running has
//   returned; on a modeless window it hides the window; without a window it
//   does nothing.
// - CreateModeless creates the window as a modeless window (calls
//   OnInitDialog) but does not show it; Show shows it; Destroy destroys a
//   window that exists (OnDestroyWindow) and does nothing otherwise.
// - DispatchOwnMessages dispatches the messages now waiting for this window
//   only (its timer ticks among them) and returns; it never waits and
//   dispatches nothing of other windows.
// - SetCaption and SetText (control 1010) apply to the window that exists.
// - StartTimer starts (or restarts) a periodic timer on the window and says
//   whether it runs; StopTimer stops it. Timers go with the window.
// - Destroying the object destroys a window that still exists without
//   calling OnDestroyWindow.
// - Nothing here throws.
class PromptWindow {
 public:
  virtual ~PromptWindow() = default;

  virtual int RunModal() = 0;
  virtual void EndRun(int result) = 0;
  virtual bool HasWindow() const = 0;

  virtual bool CreateModeless() = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;
  virtual void DispatchOwnMessages() = 0;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetText(const std::string& text) = 0;

  virtual bool StartTimer(unsigned timerId, unsigned periodMs) = 0;
  virtual void StopTimer(unsigned timerId) = 0;
};

// Makes prompt windows. `events` must outlive the window it is given to;
// `parent` is the main window or none.
class PromptFactory {
 public:
  virtual ~PromptFactory() = default;
  virtual std::unique_ptr<PromptWindow> CreatePromptWindow(PromptEvents& events,
                                                           PromptParent parent) = 0;
};

}  // namespace vexo
