/*
 * Tells whether a key event carries Escape, Enter or Return.
 */
#include "dialog_keys.h"

#include <QKeyEvent>

namespace vexo {

bool IsDialogEndingKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      return true;
    default:
      return false;
  }
}

}  // namespace vexo
