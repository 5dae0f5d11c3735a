#include "cli/output/terminal_view.h"

namespace vexo::cli {

int TerminalView::RunModal(MainWindowEvents& events) {
  ended_ = false;
  result_ = 0;
  events.OnInitDialog();
  if (!ended_ && command_) command_();
  return result_;
}

void TerminalView::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

std::string TerminalView::ControlText(ControlId id) const {
  const auto found = texts_.find(id);
  return found == texts_.end() ? std::string() : found->second;
}

// Once the user has interrupted, or a wait has run out, the procedures'
// messages speak of requests that the tool refused, not of the device: they
// are not shown, and a question is answered No, which leaves the device as
// it is. The tool then says itself what the device holds.
MessageAnswer TerminalView::ShowMessage(const std::string& text, const std::string&,
                                        MessageIcon icon, MessageButtons buttons) {
  if (loop_.IsInterrupted() || loop_.WaitRanOut()) {
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  }
  loop_.DispatchPending();
  return messages_.Show(text, icon, buttons, progress_.LastStepBytes());
}

}  // namespace vexo::cli
