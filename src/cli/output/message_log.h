#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "cli/output/console.h"

namespace vexo::cli {

// One message box the procedures showed, and the answer the tool gave.
struct ShownMessage {
  std::string text;
  MessageIcon icon;
  MessageButtons buttons;
  MessageAnswer answer;
  // Where the run's progress stood (ProgressRenderer::LastStepBytes), to
  // place a failure the text names only in part.
  std::uint32_t progressBytes = 0;
};

// Whether a message tells of a failure.
bool IsFailureMessage(const std::string& text, MessageIcon icon);

// Takes the procedures' message boxes: answers them at once, keeps them for
// the result, and prints them unless the result is printed as JSON at the
// end. Failures go to the error stream; information (and, unless quiet,
// the questions with their answers) to the output.
class MessageLog {
 public:
  MessageLog(Console& console, bool print, bool quiet) : console_(console), print_(print), quiet_(quiet) {}

  // How the tool answers a question (Yes and No buttons); No when unset.
  void SetAnswers(std::function<MessageAnswer(const std::string&)> answers) {
    answers_ = std::move(answers);
  }

  MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons,
                     std::uint32_t progressBytes = 0);

  const std::vector<ShownMessage>& Messages() const { return messages_; }
  bool Contains(const std::string& text) const;

 private:
  Console& console_;
  bool print_;
  bool quiet_;
  std::function<MessageAnswer(const std::string&)> answers_;
  std::vector<ShownMessage> messages_;
};

}  // namespace vexo::cli
