/*
 * Drives re-plug prompts on the terminal: RunModal runs the event loop until EndRun asks it to
 * stop, and timers are registered on that loop under the window's pointer so StopTimers can drop
 * them all.
 */
#include "cli/output/terminal_prompts.h"

namespace vexo::cli {

void PromptBoard::Show(const std::string& text) {
  const std::string said = words_ ? words_(text) : text;
  // The comparison is on the worded text, so two prompts that read the same are printed once.
  if (said == last_) return;
  last_ = said;
  console_.Err(said);
}

int TerminalPromptWindow::RunModal() {
  hasWindow_ = true;
  modal_ = true;
  endRequested_ = false;
  result_ = 0;
  events_.OnInitDialog();
  // OnInitDialog may already call EndRun; the prompt is then neither shown nor run.
  if (!endRequested_) {
    Show();
    loop_.RunUntil([this] { return endRequested_; });
  }
  loop_.StopTimers(this);
  modal_ = false;
  hasWindow_ = false;
  events_.OnDestroyWindow();
  return result_;
}

void TerminalPromptWindow::EndRun(int result) {
  if (!hasWindow_ || !modal_) return;
  endRequested_ = true;
  result_ = result;
}

bool TerminalPromptWindow::CreateModeless() {
  if (hasWindow_) return true;
  hasWindow_ = true;
  events_.OnInitDialog();
  return true;
}

void TerminalPromptWindow::Destroy() {
  if (!hasWindow_) return;
  loop_.StopTimers(this);
  hasWindow_ = false;
  events_.OnDestroyWindow();
}

bool TerminalPromptWindow::StartTimer(unsigned timerId, unsigned periodMs) {
  loop_.StartTimer(this, timerId, periodMs, [this, timerId] { events_.OnTimer(timerId); });
  return true;
}

std::unique_ptr<PromptWindow> TerminalPromptFactory::CreatePromptWindow(PromptEvents& events,
                                                                        PromptParent) {
  return std::make_unique<TerminalPromptWindow>(loop_, board_, events);
}

}  // namespace vexo::cli
