#pragma once

#include <QString>
#include <string>

#include "app/main_window_view.h"

class QWidget;

namespace vexo {

// The text as it is shown: "\r\n" (and a lone "\r") become line breaks.
QString DisplayText(const std::string& text);

// Shows a message box owned by `owner` (or ownerless when null) with the
// text, caption, icon and buttons given, and answers the button pressed. It
// runs a nested loop that dispatches everything, device notices included.
// A Yes/No box has no close button and ignores Escape and close requests, so
// only Yes or No answers it; an OK box answers OK to Escape and to a close
// request. The arrow cursor shows over it even while a wait cursor is up.
MessageAnswer ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                             MessageIcon icon, MessageButtons buttons);

}  // namespace vexo
