#include "qt_prompt_window.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QTimer>

#include "message_box.h"
#include "qt_listener_host.h"
#include "qt_main_window_view.h"

namespace vexo {

QtPromptWindow::QtPromptWindow(PromptEvents& events, QWidget* parent, QtListenerHost* listener)
    : events_(events), parent_(parent), listener_(listener) {}

// Without OnDestroyWindow: the prompt logic that receives it may be gone.
QtPromptWindow::~QtPromptWindow() = default;

void QtPromptWindow::CreateDialog(bool modal) {
  dialog_ = std::make_unique<PromptDialog>(parent_, events_);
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
  dialog_.reset();
}

namespace {

// While the prompt pumps its own messages, a request to close another window
// (the main window's close button runs the exit sequence) waits: it is asked
// again once the pumping is over, and so reaches its window from the next
// loop that is not such a pumping.
class ForeignCloseHold final : public QObject {
 public:
  explicit ForeignCloseHold(const QWidget* own) : own_(own) { qApp->installEventFilter(this); }
  ~ForeignCloseHold() override {
    qApp->removeEventFilter(this);
    for (const QPointer<QWidget>& window : kept_) {
      if (window) QTimer::singleShot(0, window, [target = window] { target->close(); });
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || watched == own_ || !watched->isWidgetType()) {
      return QObject::eventFilter(watched, event);
    }
    auto* window = static_cast<QWidget*>(watched);
    if (!kept_.contains(window)) kept_.push_back(window);
    event->ignore();
    return true;
  }

 private:
  const QWidget* own_;
  QList<QPointer<QWidget>> kept_;
};

}  // namespace

// Timers, painting and this window's own requests go on; user input to any
// window, device notices, listener ticks and other windows' close requests
// wait for a loop that dispatches everything.
void QtPromptWindow::DispatchOwnMessages() {
  if (!dialog_) return;
  const ListenerHold hold(listener_);
  const ForeignCloseHold closes(dialog_.get());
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
  return std::make_unique<QtPromptWindow>(events, parentWidget, listener_);
}

}  // namespace vexo
