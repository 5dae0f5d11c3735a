#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/main_window_view.h"
#include "cli/runs/cli_event_loop.h"
#include "cli/output/message_log.h"
#include "cli/output/progress_renderer.h"
#include "cli/runs/tool_firmware_list.h"

namespace vexo::cli {

// The main window of the tool: no window at all. The controller's run is
// its start-up sequence followed by one command; the controls' texts and
// states are kept for the tool to read, the progress bar goes to the
// progress display, and message boxes to the message log, which answers
// them at once after dispatching what is due (as a box's own loop would).
class TerminalView final : public MainWindowView {
 public:
  TerminalView(CliEventLoop& loop, MessageLog& messages, ProgressRenderer& progress)
      : loop_(loop), messages_(messages), progress_(progress) {}

  // What the run does once the start-up sequence has gone through; it must
  // end the dialog.
  void SetCommand(std::function<void()> command) { command_ = std::move(command); }
  bool IsEnded() const { return ended_; }
  std::string ControlText(ControlId id) const;
  ToolFirmwareList& Firmware() { return list_; }

  int RunModal(MainWindowEvents& events) override;
  void EndDialog(int result) override;

  std::string GetTitle() const override { return title_; }
  void SetTitle(const std::string& title) override { title_ = title; }

  void SetControlText(ControlId id, const std::string& text) override { texts_[id] = text; }
  void EnableControl(ControlId, bool) override {}
  void ShowControl(ControlId, bool) override {}
  void SetFocus(ControlId) override {}

  FirmwareList& GetFirmwareList() override { return list_; }

  void SetProgressRange(std::uint32_t, std::uint32_t) override {}
  void SetProgressPosition(std::uint32_t position) override { progress_.SetPosition(position); }

  void SetWindowIcon(WindowIconSize) override {}
  void ApplyStartupLayout() override {}

  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) override;

  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}

 private:
  CliEventLoop& loop_;
  MessageLog& messages_;
  ProgressRenderer& progress_;
  std::function<void()> command_;
  ToolFirmwareList list_;
  std::map<ControlId, std::string> texts_;
  std::string title_;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace vexo::cli
