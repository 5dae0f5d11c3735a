#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "app/main_window_view.h"

namespace vexo::test {

// Records what the main window delivers; the initialisation runs a hook.
class RecordingEvents final : public MainWindowEvents {
 public:
  std::function<void()> onInit;
  std::function<void(ControlId)> onClick;
  std::vector<ControlId> clicks;
  std::vector<ControlId> selections;
  std::vector<std::uint32_t> sysCommands;

  bool OnInitDialog() override {
    if (onInit) onInit();
    return true;
  }
  void OnButtonClicked(ControlId id) override {
    clicks.push_back(id);
    if (onClick) onClick(id);
  }
  void OnSelectionChange(ControlId id) override { selections.push_back(id); }
  void OnSysCommand(std::uint32_t command) override { sysCommands.push_back(command); }
};

// Counts the Show events of the widgets it watches.
class ShowWatcher final : public QObject {
 public:
  int shows = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    return QObject::eventFilter(watched, event);
  }
};

// Runs `step` from the event loop that runs next (a modal run's, a message
// box's), once it has started.
inline void WhenLoopRuns(std::function<void()> step) {
  QTimer::singleShot(0, qApp, std::move(step));
}

// Processes events until `done` or until `rounds` passes found it false.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int rounds = 2000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return done();
}

}  // namespace vexo::test
