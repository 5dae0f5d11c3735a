#pragma once

#include <QDialog>
#include <map>

#include "app/main_window_view.h"
#include "dialog_units.h"
#include "main_window_template.h"

class QComboBox;
class QLabel;
class QProgressBar;

namespace vexo {

// The main window's widget, built from dialog template 129: the controls in
// template order (the tab order) at their template positions, converted to
// pixels with the base units of the window's font. A title bar with the
// system menu, minimise and close buttons, no maximise button, a fixed size
// and a button of its own on the taskbar.
//
// Clicks, the user's selections in the list and close requests go to
// `events`. A close request (title-bar button, Alt+F4, the window manager's
// menu) is the system close command; the window stays open. Enter and Escape
// end nothing; Enter on a focused push button presses that button.
class MainDialog final : public QDialog {
 public:
  explicit MainDialog(MainWindowEvents& events);

  QWidget* Control(ControlId id) const;
  QComboBox& FirmwareCombo() const;
  QProgressBar& ProgressBar() const;
  const DialogUnits& Units() const { return units_; }

  // Moves the status line, the progress bar and the Exit button to their
  // client areas with a right margin equal to the write button's left
  // margin, and centres the picture horizontally at the top.
  void ApplyStartupLayout();

  // The OK and Cancel commands do nothing: only EndDialog ends the window.
  void accept() override {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* CreateControl(ControlId id, ControlKind kind, const DialogRect& rect);

  MainWindowEvents& events_;
  DialogUnits units_;
  std::map<ControlId, QWidget*> controls_;
};

}  // namespace vexo
