/*
 * Builds the re-plug prompt from fixed rectangles in dialog units, converted to pixels with the
 * base units of the dialog's own font, and sends its timer ticks and close requests to the
 * PromptEvents it was given. Each timer id gets one QTimer, created on its first start and
 * parented to the dialog; stopping or querying an id never creates one.
 */
#include "prompt_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "dialog_keys.h"
#include "dialog_units.h"
#include "x11_frame_hints.h"

namespace vexo {
namespace {

constexpr DialogRect kPromptClient{0, 0, 186, 38};
constexpr DialogRect kPromptText{7, 7, 172, 24};

// The customize hint without a system-menu hint gives a title bar with no close button.
constexpr Qt::WindowFlags kPromptFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

}  // namespace

PromptDialog::PromptDialog(QWidget* parent, PromptEvents& events)
    : QDialog(parent, kPromptFlags), events_(events), text_(new QLabel(this)) {
  const DialogUnits units = DialogUnits::ForFont(font());
  setWindowTitle(QString::fromUtf8(kPromptTemplateCaption));
  setFixedSize(units.Rect(kPromptClient).size());
  text_->setObjectName(QStringLiteral("control%1").arg(kPromptTextControl));
  text_->setTextFormat(Qt::PlainText);
  text_->setText(QString::fromUtf8(kPromptTemplateText));
  // A left-aligned static text: top-left, words wrapped.
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setWordWrap(true);
  text_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  text_->setGeometry(units.Rect(kPromptText));
  RequestFrameWithoutButtons(*this);
}

void PromptDialog::StartTimer(unsigned timerId, unsigned periodMs) {
  // operator[] inserts a null entry for a new id, so the first start creates the timer and a later
  // start restarts the same one.
  QTimer*& timer = timers_[timerId];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timerId] { events_.OnTimer(timerId); });
  }
  timer->start(static_cast<int>(periodMs));
}

void PromptDialog::StopTimer(unsigned timerId) {
  const auto found = timers_.find(timerId);
  // An id never started is ignored; a stopped timer stays in the map for a later restart.
  if (found != timers_.end()) found->second->stop();
}

bool PromptDialog::IsTimerRunning(unsigned timerId) const {
  const auto found = timers_.find(timerId);
  return found != timers_.end() && found->second->isActive();
}

void PromptDialog::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open; what a close means is left to the events.
  event->ignore();
  events_.OnCloseRequest();
}

void PromptDialog::keyPressEvent(QKeyEvent* event) {
  // Keys that would end the dialog are consumed here, so QDialog's own handler never sees them.
  if (IsDialogEndingKey(*event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vexo
