/*
 * Tracks which letter keys A to Z are held down, one bit each, through an event filter on the
 * whole application that is installed when the object is built and removed when it goes. IsKeyDown
 * only reads the bit that the filter last set.
 */
#include "qt_ui_services.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vexo {

QtKeyState::QtKeyState() { QCoreApplication::instance()->installEventFilter(this); }

QtKeyState::~QtKeyState() {
  // The application object may already be gone by the time this is destroyed, and then there is no
  // filter left to remove.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

bool QtKeyState::IsKeyDown(char letter) const {
  // Lower-case letters, digits and every other character always report as not down.
  if (letter < 'A' || letter > 'Z') return false;
  return down_.test(static_cast<std::size_t>(letter - 'A'));
}

// Sees every key event once per receiver it is offered to; setting a key
// twice changes nothing.
bool QtKeyState::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    // Auto-repeat events are skipped, whether press or release, so a key held long enough to
    // repeat keeps its bit set until the real release arrives.
    if (code >= Qt::Key_A && code <= Qt::Key_Z && !key->isAutoRepeat()) {
      down_.set(static_cast<std::size_t>(code - Qt::Key_A), type == QEvent::KeyPress);
    }
  } else if (type == QEvent::ApplicationDeactivate) {
    down_.reset();
  }
  // The base result is passed on, so no event is ever consumed here.
  return QObject::eventFilter(watched, event);
}

}  // namespace vexo
