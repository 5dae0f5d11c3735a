#include "support/fake_main_window.h"

namespace vexo::test {

FakeMainWindow::FakeMainWindow(VirtualEventLoop& loop) : loop_(loop), target_(loop.NewTarget()) {
  for (const ControlTemplate& control : kMainWindowTemplate) {
    texts_[control.id] = control.text;
    enabled_[control.id] = true;
    visible_[control.id] = true;
  }
}

int FakeMainWindow::RunModal(MainWindowEvents& events) {
  events_ = &events;
  events.OnInitDialog();
  // If EndDialog was called during OnInitDialog, the loop is skipped and the window is never
  // marked shown.
  if (!ended_) {
    shown_ = true;
    loop_.RunUntil([this] { return ended_; });
  }
  shown_ = false;
  loop_.RemoveTarget(target_);
  return result_.value_or(0);
}

void FakeMainWindow::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

void FakeMainWindow::SetProgressRange(std::uint32_t lower, std::uint32_t upper) {
  progressLower_ = lower;
  progressUpper_ = upper;
}

void FakeMainWindow::SetProgressPosition(std::uint32_t position) {
  progressPosition_ = position;
  progressHistory_.push_back(position);
}

MessageAnswer FakeMainWindow::ShowMessage(const std::string& text, const std::string& caption,
                                          MessageIcon icon, MessageButtons buttons) {
  messages_.push_back(MessageRecord{text, caption, icon, buttons, loop_.Now(), shown_});
  ScriptedAnswer answer;
  if (!script_.empty()) {
    answer = std::move(script_.front());
    script_.pop_front();
  } else if (buttons == MessageButtons::kYesNo) {
    answer.answer = MessageAnswer::kNo;
  }
  // openMessages_ counts nested boxes, so IsMessageOpen stays true while any box is spinning the
  // loop.
  ++openMessages_;
  if (answer.whileOpen) answer.whileOpen();
  // The box runs the loop for delayMs of virtual time, so posted input and timers are dispatched
  // while it is open. A delay of 0 returns at once.
  loop_.RunUntilTime(loop_.Now() + answer.delayMs);
  --openMessages_;
  return answer.answer;
}

void FakeMainWindow::PostClick(std::uint64_t time, ControlId id) {
  loop_.PostMessage(time, target_, [this, id] {
    // Enabled and visible are checked when the message is dispatched, not when it is posted, so a
    // button disabled in between loses the click.
    if (events_ != nullptr && !ended_ && enabled_[id] && visible_[id]) {
      events_->OnButtonClicked(id);
    }
  });
}

void FakeMainWindow::PostSelection(std::uint64_t time, int index) {
  loop_.PostMessage(time, target_, [this, index] {
    if (events_ == nullptr || ended_) return;
    list_.Select(index);
    events_->OnSelectionChange(ControlId::kFirmwareList);
  });
}

void FakeMainWindow::PostSysCommand(std::uint64_t time, std::uint32_t command) {
  loop_.PostMessage(time, target_, [this, command] {
    if (events_ != nullptr && !ended_) events_->OnSysCommand(command);
  });
}

}  // namespace vexo::test
