#pragma once

#include <QDialog>
#include <map>

#include "app/prompt_window.h"

class QLabel;
class QTimer;

namespace vexo {

// The re-plug prompt's widget, built from dialog template 130: 186 x 38
// dialog units, a title bar without system menu and so without close
// button, one sunken static text (control 1010) at 7,7, 172 x 24. The user
// cannot end it: Enter and Escape do nothing, and a close request is
// reported to `events` while the window stays open. Its timers belong to it.
class PromptDialog final : public QDialog {
 public:
  PromptDialog(QWidget* parent, PromptEvents& events);

  QLabel& TextControl() const { return *text_; }

  // Starts (or restarts) a periodic timer whose ticks go to `events`.
  void StartTimer(unsigned timerId, unsigned periodMs);
  void StopTimer(unsigned timerId);
  bool IsTimerRunning(unsigned timerId) const;

  void accept() override {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PromptEvents& events_;
  QLabel* text_;
  std::map<unsigned, QTimer*> timers_;
};

}  // namespace vexo
