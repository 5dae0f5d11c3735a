#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "cli/chosen_device_ports.h"
#include "cli/cli_event_loop.h"
#include "cli/cli_platform.h"
#include "cli/console.h"
#include "cli/message_log.h"
#include "cli/progress_renderer.h"
#include "cli/terminal_prompts.h"
#include "cli/terminal_view.h"

namespace vexo::cli {

// What one run of the controller works on.
struct RunSetup {
  std::vector<std::uint32_t> setAside;      // devices the run must not see
  const ExecutablePath* program = nullptr;  // its folder: catalogue and backups; null: the tool's
  std::optional<std::filesystem::path> image;  // the file the selection always loads
  bool printMessages = true;                   // false when the result is printed as JSON
  bool quiet = false;
};

// One run of the updater's controller, as the window runs it: the start-up
// sequence (instance check, catalogue, listener, arrival handling of the
// device present), then one command of the tool on the controller, then the
// end: the command's own (ExitUpdater after a Yes) or the controller's close,
// which leaves the device as it is.
class ControllerRun {
 public:
  ControllerRun(const CliPlatform& platform, Console& console, const RunSetup& setup);
  ControllerRun(const ControllerRun&) = delete;
  ControllerRun& operator=(const ControllerRun&) = delete;

  // Runs the controller; `command` runs once its start-up went through.
  // Answers whether it did (false: the start-up refused).
  bool Run(const std::function<void(CFWUpdaterDlg&)>& command);

  MessageLog& Messages() { return messages_; }
  ProgressRenderer& Progress() { return progress_; }
  TerminalView& View() { return view_; }
  const FlashTraffic& Traffic() const { return driver_.Traffic(); }

 private:
  // The tool has no keyboard chord: the hidden download is its own command.
  class NoKeys final : public KeyState {
   public:
    bool IsKeyDown(char) const override { return false; }
  };

  const CliPlatform& platform_;
  RunSetup setup_;
  CliEventLoop loop_;
  MessageLog messages_;
  ProgressRenderer progress_;
  TerminalView view_;
  PromptBoard board_;
  TerminalPromptFactory prompts_;
  ChosenDeviceEnumerator enumerator_;
  InterruptibleDriver driver_;
  NoKeys keys_;
};

}  // namespace vexo::cli
