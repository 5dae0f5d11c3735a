#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_platform.h"
#include "cli/console.h"
#include "cli/controller_run.h"
#include "cli/device_survey.h"
#include "cli/exit_status.h"
#include "cli/interruption_report.h"
#include "cli/json_text.h"

namespace vexo::cli {

// vexo-fwtool: the updater's commands from a terminal or a script. Every
// command that touches a device runs the updater's own controller on it (its
// start-up, its procedures, its messages); the tool only chooses the device,
// answers the controller's questions, and reports the outcome as text or
// as one JSON object, with its exit status.
class FwTool {
 public:
  FwTool(const CliPlatform& platform, const CliOptions& options);
  ExitStatus Run();

 private:
  struct Choice {
    std::optional<PresentDevice> device;
    std::vector<std::uint32_t> setAside;
  };

  std::optional<ExitStatus> ChooseDevice(bool required, Choice& choice);
  RunSetup SetupFor(const Choice& choice) const;
  // Runs `command` on the chosen device once the controller has accepted it.
  ExitStatus Drive(ControllerRun& run, const std::string& location,
                   const std::function<ExitStatus(CFWUpdaterDlg&)>& command);
  std::optional<ExitStatus> CheckImageFile(const std::filesystem::path& image);
  ExitStatus Finish(ExitStatus status, const MessageLog* messages);
  void Error(const std::string& text);
  // An informational line: not under --quiet or --json.
  void Say(const std::string& text);
  // A line of the command's result: not under --json, whatever --quiet says.
  void Tell(const std::string& text);

  ExitStatus List();
  ExitStatus Images();
  ExitStatus Write();
  ExitStatus Verify();
  ExitStatus RunImageCommand(bool write);
  ExitStatus Backup();
  std::optional<ExitStatus> RefuseTarget(const TargetCheck& target, const std::string& shown);
  bool SendToOut(const std::filesystem::path& staged);
  ExitStatus Restart();

  const CliPlatform& platform_;
  CliOptions options_;
  Console console_;
  JsonObject result_;
  std::vector<std::string> errors_;
  // The requests of the write under way, should the user interrupt: what
  // they did tells what the device's flash holds (unchanged without them).
  const FlashTraffic* writeTraffic_ = nullptr;
  FlashGeometry writeGeometry_;
};

// The exit status the procedures' messages call for.
ExitStatus StatusOfMessages(const MessageLog& messages);
// The device's facts for JSON.
JsonObject DeviceJson(const DeviceFacts& facts);
DeviceFacts FactsOf(const CFWUpdaterDlg& controller, const std::string& location);

}  // namespace vexo::cli
