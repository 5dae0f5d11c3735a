/*
 * Plays a modal dialog in a terminal: RunModal starts fresh, runs the init events and then the
 * stored command, and returns whatever result EndDialog recorded, or 0 if none was.
 */
#include "cli/terminal_view.h"

namespace vexo::cli {

int TerminalView::RunModal(MainWindowEvents& events) {
  ended_ = false;
  result_ = 0;
  events.OnInitDialog();
  // An init step that already ended the dialog skips the command entirely.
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

MessageAnswer TerminalView::ShowMessage(const std::string& text, const std::string&,
                                        MessageIcon icon, MessageButtons buttons) {
  loop_.DispatchPending();
  return messages_.Show(text, icon, buttons, progress_.LastStepBytes());
}

}  // namespace vexo::cli
