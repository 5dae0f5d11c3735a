#include "qt_main_window_view.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <functional>

#include "artwork.h"
#include "message_box.h"

namespace vexo {
namespace {

// Runs `unblocked` from the next loop after the watched window is no longer
// blocked by a modal window: not from inside the closing of that window.
class UnblockWatch final : public QObject {
 public:
  UnblockWatch(QWidget& window, std::function<void()> unblocked)
      : unblocked_(std::move(unblocked)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowUnblocked) QTimer::singleShot(0, this, unblocked_);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> unblocked_;
};

}  // namespace

QtMainWindowView::~QtMainWindowView() {
  while (waitCursors_ > 0) EndWaitCursor();
}

int QtMainWindowView::RunModal(MainWindowEvents& events) {
  window_ = std::make_unique<MainDialog>(events);
  unblockWatch_ = std::make_unique<UnblockWatch>(*window_, [this] { DeliverRequestedClose(); });
  list_.Attach(&window_->FirmwareCombo());
  ended_ = false;
  result_ = 0;
  events.OnInitDialog();
  if (!ended_) {
    inLoop_ = true;
    // A close requested during the initialisation reaches the window now.
    if (closeRequested_)
      QTimer::singleShot(0, unblockWatch_.get(), [this] { DeliverRequestedClose(); });
    window_->exec();
    inLoop_ = false;
  }
  list_.Attach(nullptr);
  unblockWatch_.reset();
  window_.reset();
  closeRequested_ = false;
  return result_;
}

void QtMainWindowView::RequestClose() {
  if (!window_ || ended_) return;
  closeRequested_ = true;
  DeliverRequestedClose();
}

// The close event goes the way of the close button's: the window turns it
// into the system close command, and a prompt that pumps its own messages
// holds it until the pumping is over.
void QtMainWindowView::DeliverRequestedClose() {
  if (!closeRequested_ || !window_ || ended_ || !inLoop_) return;
  if (QApplication::activeModalWidget() != window_.get()) return;  // until unblocked
  closeRequested_ = false;
  window_->close();
}

// During the initialisation the run has not started: it is then skipped.
void QtMainWindowView::EndDialog(int result) {
  if (!window_ || ended_) return;
  ended_ = true;
  result_ = result;
  window_->setEnabled(false);
  if (inLoop_) window_->done(result);
}

std::string QtMainWindowView::GetTitle() const {
  return window_ ? window_->windowTitle().toStdString() : std::string();
}

void QtMainWindowView::SetTitle(const std::string& title) {
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

void QtMainWindowView::SetControlText(ControlId id, const std::string& text) {
  QWidget* control = window_ ? window_->Control(id) : nullptr;
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    button->setText(QString::fromStdString(text));
  } else if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull()) {
    label->setText(DisplayText(text));
  }
}

void QtMainWindowView::EnableControl(ControlId id, bool enabled) {
  if (QWidget* control = window_ ? window_->Control(id) : nullptr) control->setEnabled(enabled);
}

void QtMainWindowView::ShowControl(ControlId id, bool visible) {
  if (QWidget* control = window_ ? window_->Control(id) : nullptr) control->setVisible(visible);
}

void QtMainWindowView::SetFocus(ControlId id) {
  if (QWidget* control = window_ ? window_->Control(id) : nullptr) control->setFocus();
}

void QtMainWindowView::SetProgressRange(std::uint32_t lower, std::uint32_t upper) {
  progressLower_ = lower;
  progressUpper_ = upper;
  ApplyProgress();
}

void QtMainWindowView::SetProgressPosition(std::uint32_t position) {
  progressPosition_ = position;
  ApplyProgress();
}

// The bar counts in int: a 32-bit range beyond that is scaled down by
// halves. Positions outside the range stop at its ends; an empty range shows
// an empty bar.
void QtMainWindowView::ApplyProgress() {
  if (!window_) return;
  QProgressBar& bar = window_->ProgressBar();
  if (progressUpper_ <= progressLower_) {
    bar.setRange(0, 1);
    bar.setValue(0);
    return;
  }
  int shift = 0;
  while ((progressUpper_ >> shift) > static_cast<std::uint32_t>(INT_MAX)) ++shift;
  const std::uint32_t position = std::clamp(progressPosition_, progressLower_, progressUpper_);
  bar.setRange(static_cast<int>(progressLower_ >> shift),
               static_cast<int>(progressUpper_ >> shift));
  bar.setValue(static_cast<int>(position >> shift));
}

void QtMainWindowView::SetWindowIcon(WindowIconSize) {
  // One icon carries every size: the window manager picks the large one for
  // the task switcher and the small one for the title bar.
  if (window_) window_->setWindowIcon(AppIcon());
}

void QtMainWindowView::ApplyStartupLayout() {
  if (window_) window_->ApplyStartupLayout();
}

MessageAnswer QtMainWindowView::ShowMessage(const std::string& text, const std::string& caption,
                                            MessageIcon icon, MessageButtons buttons) {
  QWidget* owner = window_ && window_->isVisible() ? window_.get() : nullptr;
  return ShowMessageBox(owner, text, caption, icon, buttons);
}

void QtMainWindowView::BeginWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++waitCursors_;
}

void QtMainWindowView::EndWaitCursor() {
  if (waitCursors_ == 0) return;
  --waitCursors_;
  QApplication::restoreOverrideCursor();
}

}  // namespace vexo
