#include "qt_prompt_window.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "deferred_closes.h"
#include "message_box.h"
#include "qt_listener_host.h"
#include "qt_main_window_view.h"

namespace vexo {

QtPromptWindow::QtPromptWindow(PromptEvents& events, QWidget* parent, QtListenerHost* listener,
                               DeferredCloses* closes)
    : events_(events), parent_(parent), listener_(listener), closes_(closes) {}

// Without OnDestroyWindow: the prompt logic that receives it may be gone.
QtPromptWindow::~QtPromptWindow() { DropDialog(); }

void QtPromptWindow::DropDialog() {
  if (!dialog_) return;
  dialog_.reset();
  if (closes_ != nullptr) closes_->PromptDestroyed();
}

void QtPromptWindow::CreateDialog(bool modal) {
  DropDialog();
  dialog_ = std::make_unique<PromptDialog>(parent_, events_);
  if (closes_ != nullptr) closes_->PromptCreated();
  modal_ = modal;
  inLoop_ = false;
  endRequested_ = false;
  result_ = 0;
  events_.OnInitDialog();
}

int QtPromptWindow::RunModal() {
  CreateDialog(true);
  if (!endRequested_) {
    inLoop_ = true;
    dialog_->exec();
    inLoop_ = false;
  }
  const int result = result_;
  Destroy();
  return result;
}

void QtPromptWindow::EndRun(int result) {
  if (!dialog_) return;
  result_ = result;
  if (!modal_) {
    dialog_->hide();
    return;
  }
  endRequested_ = true;
  if (inLoop_) dialog_->done(result);
}

bool QtPromptWindow::CreateModeless() {
  CreateDialog(false);
  return true;
}

void QtPromptWindow::Show() {
  if (dialog_ && !dialog_->isVisible()) dialog_->show();
}

void QtPromptWindow::Destroy() {
  if (!dialog_) return;
  events_.OnDestroyWindow();
  DropDialog();
}

namespace {

// While the prompt pumps its own messages, a request to close another window
// (the main window's close button runs the exit sequence) is kept for later,
// with every other close that waits.
class ForeignCloseHold final : public QObject {
 public:
  ForeignCloseHold(const QWidget* own, DeferredCloses* closes) : own_(own), closes_(closes) {
    qApp->installEventFilter(this);
  }
  ~ForeignCloseHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || watched == own_ || !watched->isWidgetType()) {
      return QObject::eventFilter(watched, event);
    }
    event->ignore();
    if (closes_ != nullptr) closes_->Keep(*static_cast<QWidget*>(watched));
    return true;
  }

 private:
  const QWidget* own_;
  DeferredCloses* closes_;
};

}  // namespace

// Timers, painting and this window's own requests go on; user input to any
// window, device notices, listener ticks and other windows' close requests
// wait for a loop that dispatches everything.
void QtPromptWindow::DispatchOwnMessages() {
  if (!dialog_) return;
  const ListenerHold hold(listener_);
  const ForeignCloseHold closes(dialog_.get(), closes_);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtPromptWindow::SetCaption(const std::string& caption) {
  if (dialog_) dialog_->setWindowTitle(QString::fromStdString(caption));
}

void QtPromptWindow::SetText(const std::string& text) {
  if (dialog_) dialog_->TextControl().setText(DisplayText(text));
}

bool QtPromptWindow::StartTimer(unsigned timerId, unsigned periodMs) {
  if (!dialog_) return false;
  dialog_->StartTimer(timerId, periodMs);
  return true;
}

void QtPromptWindow::StopTimer(unsigned timerId) {
  if (dialog_) dialog_->StopTimer(timerId);
}

std::unique_ptr<PromptWindow> QtPromptFactory::CreatePromptWindow(PromptEvents& events,
                                                                  PromptParent parent) {
  QWidget* parentWidget = parent == PromptParent::kMainWindow ? mainWindow_.Window() : nullptr;
  return std::make_unique<QtPromptWindow>(events, parentWidget, listener_, &mainWindow_.Closes());
}

}  // namespace vexo
