#include "cli/output/message_log.h"

#include <algorithm>

#include "app/ui_texts.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

// Two failures are told with the information icon.
bool IsFailureMessage(const std::string& text, MessageIcon icon) {
  return icon == MessageIcon::kWarning || text == kDownloadFailedText ||
         text == kUpdateFailedQuestion;
}

// The window's message boxes are the dialog of the run, not its result:
// they go with the progress and the prompts, to standard error.
MessageAnswer MessageLog::Show(const std::string& text, MessageIcon icon, MessageButtons buttons,
                               std::uint32_t progressBytes) {
  MessageAnswer answer = MessageAnswer::kOk;
  if (buttons == MessageButtons::kYesNo) {
    answer = answers_ ? answers_(text) : MessageAnswer::kNo;
  }
  messages_.push_back(ShownMessage{text, icon, buttons, answer, progressBytes});
  // The start-up's refusal beside a window is the window's own sentence
  // ("... will exit now."): the tool tells it in its own words instead.
  if (!print_ || text == kSecondInstanceText) return answer;
  if (IsFailureMessage(text, icon)) {
    console_.Err(buttons == MessageButtons::kYesNo
                     ? text + (answer == MessageAnswer::kYes ? " Yes" : " No")
                     : text);
  } else if (buttons == MessageButtons::kYesNo) {
    // The tool answers for its user; the answer follows the question.
    if (!quiet_) console_.Err(text + (answer == MessageAnswer::kYes ? " Yes" : " No"));
  } else if (!quiet_) {
    console_.Err(text);
  }
  return answer;
}

bool MessageLog::Contains(const std::string& text) const {
  return std::any_of(messages_.begin(), messages_.end(),
                     [&](const ShownMessage& message) { return message.text == text; });
}

}  // namespace vexo::cli
