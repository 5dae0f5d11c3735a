#pragma once

#include <QPointer>
#include <memory>

#include "app/prompt_window.h"
#include "prompt_dialog.h"

namespace vexo {

class DeferredCloses;
class QtListenerHost;
class QtMainWindowView;

// A re-plug prompt's window on Qt Widgets (PromptDialog). A modal run is
// QDialog::exec, which dispatches everything, device notices included. The
// modeless window's own-message pumping processes pending events except user
// input, holding the listener's notices and ticks, which wait until the
// pumping loop ends; the prompt's own timers and painting go on. Other
// windows' close requests met meanwhile are kept in `closes`, which the
// window tells of its coming and going: they arrive once no prompt is left.
class QtPromptWindow final : public PromptWindow {
 public:
  // `parent` is the window to centre on and stay above (null: none);
  // `listener` is the host whose notices DispatchOwnMessages holds (may be
  // null); `closes` keeps the close requests that must wait (may be null:
  // they are then dropped).
  QtPromptWindow(PromptEvents& events, QWidget* parent, QtListenerHost* listener,
                 DeferredCloses* closes);
  ~QtPromptWindow() override;
  QtPromptWindow(const QtPromptWindow&) = delete;
  QtPromptWindow& operator=(const QtPromptWindow&) = delete;

  int RunModal() override;
  void EndRun(int result) override;
  bool HasWindow() const override { return dialog_ != nullptr; }

  bool CreateModeless() override;
  void Show() override;
  void Destroy() override;
  void DispatchOwnMessages() override;

  void SetCaption(const std::string& caption) override;
  void SetText(const std::string& text) override;

  bool StartTimer(unsigned timerId, unsigned periodMs) override;
  void StopTimer(unsigned timerId) override;

  // The window while it exists, else null.
  PromptDialog* Dialog() const { return dialog_.get(); }

 private:
  void CreateDialog(bool modal);
  void DropDialog();

  PromptEvents& events_;
  QPointer<QWidget> parent_;
  QtListenerHost* listener_;
  DeferredCloses* closes_;
  std::unique_ptr<PromptDialog> dialog_;
  bool modal_ = false;
  bool inLoop_ = false;
  bool endRequested_ = false;
  int result_ = 0;
};

// Makes the prompt windows; a prompt of the main window gets the main
// window that exists when it is made as its parent.
class QtPromptFactory final : public PromptFactory {
 public:
  QtPromptFactory(QtMainWindowView& mainWindow, QtListenerHost* listener)
      : mainWindow_(mainWindow), listener_(listener) {}

  std::unique_ptr<PromptWindow> CreatePromptWindow(PromptEvents& events,
                                                   PromptParent parent) override;

 private:
  QtMainWindowView& mainWindow_;
  QtListenerHost* listener_;
};

}  // namespace vexo
