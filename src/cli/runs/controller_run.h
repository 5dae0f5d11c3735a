#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "cli/runs/chosen_device_ports.h"
#include "cli/runs/claiming_driver.h"
#include "cli/runs/cli_event_loop.h"
#include "cli/cli_platform.h"
#include "cli/output/console.h"
#include "cli/output/message_log.h"
#include "cli/output/progress_renderer.h"
#include "cli/output/request_trace.h"
#include "cli/output/terminal_prompts.h"
#include "cli/output/terminal_view.h"

namespace vexo::cli {

// What one run of the controller works on.
struct RunSetup {
  // The device chosen for the run, as the survey found it: the run sees it
  // alone (ChosenDeviceEnumerator); none: the run sees no device.
  std::optional<PresentDevice> chosen;
  // Its folder: the catalogue's images and backups. Null: none, so that the
  // run opens no image file but the one it is given (`image`).
  const ExecutablePath* program = nullptr;
  std::optional<std::filesystem::path> image;  // the file the selection always loads
  bool printMessages = true;                   // false when the result is printed as JSON
  bool quiet = false;
  bool verbose = false;  // each request to the device on standard error
  // How long a claim that another run holds is asked again before the run
  // takes the device as busy.
  std::uint32_t claimPatienceMs = 0;
  // A look at the device (`list`, `wait`): its claim is shared with other
  // looks, and a procedure that meets it waits for it (ClaimingDriver).
  bool look = false;
  // When set, by the platform's clock: no request to the device waits past
  // it (a look with a limit of its own).
  std::optional<std::uint64_t> endMs;
  UpdateHistory* history = nullptr;  // where the procedures are recorded; null: nowhere
  FileAccess* files = nullptr;       // the run's file operations; null: the platform's
};

// The patience of a command that works on the device: enough to outlast
// another run's look at it.
inline constexpr std::uint32_t kClaimPatienceMs = 1000;

// The longest the tool waits for a person to unplug or plug in a device, or
// for a device to leave after a restart request: as long as the plug
// prompt's own limit, so that a device that is not back ends that wait by
// the procedure's rule.
inline constexpr std::uint32_t kPromptWaitLimitMs = kPlugWaitLimitMs;

// One run of the updater's controller, as the window runs it: the start-up
// sequence (instance check, catalogue, listener, arrival handling of the
// device present), then one command of the tool on the controller, then the
// end: the command's own (ExitUpdater after a Yes) or the controller's close,
// which leaves the device as it is.
//
// The run claims its device before sending it anything (ClaimingDriver), and
// no wait of its prompts lasts longer than kPromptWaitLimitMs: once one has
// run out, the run goes on as after an unplug of its device, and the tool
// tells what was left undone.
class ControllerRun {
 public:
  ControllerRun(const CliPlatform& platform, Console& console, const RunSetup& setup);
  ControllerRun(const ControllerRun&) = delete;
  ControllerRun& operator=(const ControllerRun&) = delete;

  // Runs the controller; `command` runs once its start-up went through.
  // Answers whether it did (false: the start-up refused).
  bool Run(const std::function<void(CFWUpdaterDlg&)>& command);

  // The tool's own words for a prompt's text of the window, where that text
  // would not be true of this run.
  void Reword(const std::string& windowText, const std::string& toolText) {
    toolWords_[windowText] = toolText;
  }

  MessageLog& Messages() { return messages_; }
  const MessageLog& Messages() const { return messages_; }
  ClaimingDriver& Driver() { return claim_; }
  const ClaimingDriver& Driver() const { return claim_; }
  bool WaitRanOut() const { return loop_.WaitRanOut(); }
  ProgressRenderer& Progress() { return progress_; }
  TerminalView& View() { return view_; }
  const FlashTraffic& Traffic() const { return driver_.Traffic(); }
  // What was found, by its names, where the chosen device was opened and
  // proved to be another one; empty when that did not happen.
  const std::string& AnotherDeviceOpened() const { return enumerator_.NotChosenText(); }

 private:
  bool RunController(const std::function<void(CFWUpdaterDlg&)>& command, MarkerStore& markers);
  // Interrupted, or a wait ran out: the device is then out of reach.
  bool IsStopped() const;

  // A run given no folder: the controller's catalogue stays empty.
  class NoProgram final : public ExecutablePath {
   public:
    std::optional<std::filesystem::path> Get() const override { return std::nullopt; }
  };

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
  RequestTrace trace_;
  InterruptibleDriver driver_;
  ClaimingDriver claim_;
  NoKeys keys_;
  NoProgram noProgram_;
  std::map<std::string, std::string> toolWords_;
};

}  // namespace vexo::cli
