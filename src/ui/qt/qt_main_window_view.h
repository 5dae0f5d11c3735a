#pragma once

#include <memory>

#include "app/main_window_view.h"
#include "combo_firmware_list.h"
#include "deferred_closes.h"
#include "main_dialog.h"

namespace vexo {

// The main window on Qt Widgets. RunModal builds the window (MainDialog),
// runs the controller's initialisation, shows the window unless it was
// ended, and runs its loop until EndDialog; the window goes when the run
// ends. Outside a run the window operations do nothing.
class QtMainWindowView final : public MainWindowView {
 public:
  QtMainWindowView() = default;
  ~QtMainWindowView() override;
  QtMainWindowView(const QtMainWindowView&) = delete;
  QtMainWindowView& operator=(const QtMainWindowView&) = delete;

  int RunModal(MainWindowEvents& events) override;
  void EndDialog(int result) override;

  std::string GetTitle() const override;
  void SetTitle(const std::string& title) override;

  void SetControlText(ControlId id, const std::string& text) override;
  void EnableControl(ControlId id, bool enabled) override;
  void ShowControl(ControlId id, bool visible) override;
  void SetFocus(ControlId id) override;

  FirmwareList& GetFirmwareList() override { return list_; }

  void SetProgressRange(std::uint32_t lower, std::uint32_t upper) override;
  void SetProgressPosition(std::uint32_t position) override;

  void SetWindowIcon(WindowIconSize size) override;
  void ApplyStartupLayout() override;

  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) override;

  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  // The window while a run lasts, else null: the prompts' parent.
  MainDialog* Window() const { return window_.get(); }

  // A request from outside to close the window (a termination signal),
  // carried out as the title bar's close button's: it reaches the window
  // once the window's own loop runs with nothing of the program in front of
  // it (a message box, a prompt, modal or modeless); until then it waits.
  // Once the run ends, whatever waits is dropped.
  void RequestClose();

  // The closes that wait for the program's windows, this one's among them;
  // the prompts report themselves to it.
  DeferredCloses& Closes() { return closes_; }

 private:
  void ApplyProgress();

  DeferredCloses closes_;
  std::unique_ptr<MainDialog> window_;
  ComboFirmwareList list_;
  bool inLoop_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::uint32_t progressLower_ = 0;
  std::uint32_t progressUpper_ = 100;
  std::uint32_t progressPosition_ = 0;
  int waitCursors_ = 0;
};

}  // namespace vexo
