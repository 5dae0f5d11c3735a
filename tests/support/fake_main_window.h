#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "support/memory_firmware_list.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// A message box as it was shown.
struct MessageRecord {
  std::string text;
  std::string caption;
  MessageIcon icon;
  MessageButtons buttons;
  std::uint64_t shownAt;
  bool windowVisible;  // whether the main window was already shown
};

// How the user answers the next message box: after `delayMs` of virtual time
// (during which the box's loop dispatches everything), with `answer`.
// `whileOpen` runs as soon as the box is open.
struct ScriptedAnswer {
  MessageAnswer answer = MessageAnswer::kOk;
  std::uint64_t delayMs = 0;
  std::function<void()> whileOpen;
};

// The main window on the virtual-time loop: it keeps the controls' state,
// records message boxes and answers them by script, and posts the user's
// input as messages of its window.
class FakeMainWindow final : public MainWindowView {
 public:
  explicit FakeMainWindow(VirtualEventLoop& loop);

  int RunModal(MainWindowEvents& events) override;
  void EndDialog(int result) override;
  std::string GetTitle() const override { return title_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void SetControlText(ControlId id, const std::string& text) override { texts_[id] = text; }
  void EnableControl(ControlId id, bool enabled) override { enabled_[id] = enabled; }
  void ShowControl(ControlId id, bool visible) override { visible_[id] = visible; }
  void SetFocus(ControlId id) override { focus_ = id; }
  FirmwareList& GetFirmwareList() override { return list_; }
  void SetProgressRange(std::uint32_t lower, std::uint32_t upper) override;
  void SetProgressPosition(std::uint32_t position) override;
  void SetWindowIcon(WindowIconSize size) override { icons_.push_back(size); }
  void ApplyStartupLayout() override { ++layouts_; }
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) override;
  void BeginWaitCursor() override { ++waitCursorDepth_; }
  void EndWaitCursor() override { --waitCursorDepth_; }

  // The controller to deliver input to, for tests that drive it without RunModal.
  void Attach(MainWindowEvents& events) { events_ = &events; }

  // The user's input, as messages of the window at a virtual time. Clicks
  // on a disabled or hidden button are lost, as on the screen.
  void PostClick(std::uint64_t time, ControlId id);
  void PostSelection(std::uint64_t time, int index);
  void PostSysCommand(std::uint64_t time, std::uint32_t command);

  void ScriptAnswer(ScriptedAnswer answer) { script_.push_back(std::move(answer)); }

  const std::string& Text(ControlId id) const { return texts_.at(id); }
  bool IsEnabled(ControlId id) const { return enabled_.at(id); }
  bool IsVisible(ControlId id) const { return visible_.at(id); }
  std::optional<ControlId> Focus() const { return focus_; }
  std::uint32_t ProgressLower() const { return progressLower_; }
  std::uint32_t ProgressUpper() const { return progressUpper_; }
  std::uint32_t ProgressPosition() const { return progressPosition_; }
  // Every position set, in order.
  const std::vector<std::uint32_t>& ProgressHistory() const { return progressHistory_; }
  void ClearProgressHistory() { progressHistory_.clear(); }
  const std::vector<WindowIconSize>& Icons() const { return icons_; }
  int Layouts() const { return layouts_; }
  int WaitCursorDepth() const { return waitCursorDepth_; }
  const std::vector<MessageRecord>& Messages() const { return messages_; }
  bool IsMessageOpen() const { return openMessages_ > 0; }
  bool IsShown() const { return shown_; }
  bool IsEnded() const { return ended_; }
  std::optional<int> Result() const { return result_; }
  MemoryFirmwareList& List() { return list_; }

 private:
  VirtualEventLoop& loop_;
  WindowTarget target_;
  MainWindowEvents* events_ = nullptr;
  std::string title_ = kMainWindowTemplateCaption;
  std::map<ControlId, std::string> texts_;
  std::map<ControlId, bool> enabled_;
  std::map<ControlId, bool> visible_;
  std::optional<ControlId> focus_;
  MemoryFirmwareList list_;
  std::uint32_t progressLower_ = 0;
  std::uint32_t progressUpper_ = 100;  // a fresh bar's range
  std::uint32_t progressPosition_ = 0;
  std::vector<std::uint32_t> progressHistory_;
  std::vector<WindowIconSize> icons_;
  int layouts_ = 0;
  int waitCursorDepth_ = 0;
  std::vector<MessageRecord> messages_;
  std::deque<ScriptedAnswer> script_;
  int openMessages_ = 0;
  bool shown_ = false;
  bool ended_ = false;
  std::optional<int> result_;
};

}  // namespace vexo::test
