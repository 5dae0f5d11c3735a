#include "qt_main_window_view.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "artwork.h"
#include "message_box.h"

namespace vexo {
QtMainWindowView::~QtMainWindowView() {
  while (waitCursors_ > 0) EndWaitCursor();
}

int QtMainWindowView::RunModal(MainWindowEvents& events) {
  window_ = std::make_unique<MainDialog>(events);
  list_.Attach(&window_->FirmwareCombo());
  ended_ = false;
  result_ = 0;
  events.OnInitDialog();
  if (!ended_) {
    inLoop_ = true;
    window_->exec();  // a close requested during the initialisation arrives once it shows
    inLoop_ = false;
  }
  list_.Attach(nullptr);
  closes_.Forget(*window_);
  window_.reset();
  return result_;
}

void QtMainWindowView::RequestClose() {
  if (!window_ || ended_) return;
  closes_.Keep(*window_);
}

// During the initialisation the run has not started: it is then skipped.
void QtMainWindowView::EndDialog(int result) {
  if (!window_ || ended_) return;
  ended_ = true;
  result_ = result;
  closes_.Forget(*window_);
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
