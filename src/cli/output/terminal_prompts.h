#pragma once

#include <functional>
#include <string>

#include "app/prompt_window.h"
#include "cli/runs/cli_event_loop.h"
#include "cli/output/console.h"

namespace vexo::cli {

// Shows a prompt's text on the terminal when it comes into view, in the
// tool's own words where it has some (SayWith). The same text twice in a
// row (the unplug wait's modeless copy) is shown once.
class PromptBoard {
 public:
  explicit PromptBoard(Console& console) : console_(console) {}
  void SayWith(std::function<std::string(const std::string&)> words) { words_ = std::move(words); }
  void Show(const std::string& text);

 private:
  Console& console_;
  std::function<std::string(const std::string&)> words_;
  std::string last_;
};

// The re-plug prompt on the terminal: its text is printed when it is shown,
// its modal run is a run of the tool's event loop, and its timers are the
// loop's. It cannot be dismissed: only EndRun ends a run (or the user's
// interruption, which ends every run of the loop).
class TerminalPromptWindow final : public PromptWindow {
 public:
  TerminalPromptWindow(CliEventLoop& loop, PromptBoard& board, PromptEvents& events)
      : loop_(loop), board_(board), events_(events) {}
  ~TerminalPromptWindow() override { loop_.StopTimers(this); }

  int RunModal() override;
  void EndRun(int result) override;
  bool HasWindow() const override { return hasWindow_; }

  bool CreateModeless() override;
  void Show() override { board_.Show(text_); }
  void Destroy() override;
  void DispatchOwnMessages() override { loop_.DispatchOwner(this); }

  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void SetText(const std::string& text) override { text_ = text; }

  bool StartTimer(unsigned timerId, unsigned periodMs) override;
  void StopTimer(unsigned timerId) override { loop_.StopTimer(this, timerId); }

 private:
  CliEventLoop& loop_;
  PromptBoard& board_;
  PromptEvents& events_;
  std::string caption_ = kPromptTemplateCaption;
  std::string text_ = kPromptTemplateText;
  bool hasWindow_ = false;
  bool modal_ = false;
  bool endRequested_ = false;
  int result_ = 0;
};

class TerminalPromptFactory final : public PromptFactory {
 public:
  TerminalPromptFactory(CliEventLoop& loop, PromptBoard& board) : loop_(loop), board_(board) {}
  std::unique_ptr<PromptWindow> CreatePromptWindow(PromptEvents& events,
                                                   PromptParent parent) override;

 private:
  CliEventLoop& loop_;
  PromptBoard& board_;
};

}  // namespace vexo::cli
