#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/cli_platform.h"
#include "cli/output/console.h"
#include "cli/runs/controller_run.h"
#include "cli/runs/device_survey.h"
#include "cli/exit_status.h"
#include "cli/runs/held_records.h"
#include "cli/runs/interruption_report.h"
#include "cli/output/json_text.h"
#include "cli/runs/tool_firmware_list.h"
#include "cli/runs/tool_history.h"

namespace vexo::cli {

// How long past its limit `wait` lets the devices it found answer: enough
// for a device that answers (so that `--timeout 0` is one look that still
// identifies the devices there), while one that does not answer keeps the
// wait no longer.
inline constexpr std::uint32_t kWaitAnswerGraceMs = 250;

// One command's run: the updater's commands from a terminal or a script. Every
// command that touches a device runs the updater's own controller on it (its
// start-up, its procedures, its messages); the tool only chooses the device,
// answers the controller's questions, and reports the outcome as text or
// as one JSON object, with its exit status.
class CommandRun {
 public:
  CommandRun(const CliPlatform& platform, const CliOptions& options);
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;
  ExitStatus Run();

  // What the run found, for the run of several devices (oneOfSeveral): the
  // result as JSON (as one device's run prints it, with its status), the
  // device's firmware before and after, and whether the image did not fit.
  const JsonObject& Result() const { return result_; }
  const std::optional<FirmwareVersion>& FirmwareBefore() const { return firmware_; }
  const std::optional<FirmwareVersion>& FirmwareAfter() const { return firmwareAfter_; }
  bool ImageDidNotFit() const { return imageDidNotFit_; }
  // Where the device the run worked on was opened (its BUS:ADDR), once it was.
  const std::optional<std::string>& OpenedAt() const { return openedAt_; }
  bool UpToDate() const { return upToDate_; }

  // The commands, one file each (commands/<name>.cpp); the dispatch table
  // (commands/command_table.cpp) maps the command line's names to them.
  ExitStatus List();
  ExitStatus Images();
  ExitStatus Info();
  ExitStatus Write();
  ExitStatus Verify();
  ExitStatus Backup();
  ExitStatus Restart();
  ExitStatus Wait();
  ExitStatus History();

 private:
  struct Choice {
    std::optional<PresentDevice> device;
  };

  std::optional<ExitStatus> ChooseDevice(bool required, Choice& choice);
  RunSetup SetupFor(const Choice& choice) const;
  // Runs `command` on the chosen device once the controller has accepted it.
  ExitStatus Drive(ControllerRun& run, const PresentDevice& device,
                   const std::function<ExitStatus(CFWUpdaterDlg&)>& command);
  // The device's BUS:ADDR as the run opened it, else as it was chosen.
  std::string Where(const PresentDevice& chosen) const;
  // Says why the run's device was not accepted, and answers the status.
  ExitStatus Unreachable(const ControllerRun& run, const PresentDevice& device);
  // The write on an accepted device: the version guard, the write, and the
  // "written" report before the device is asked to restart.
  ExitStatus WriteImage(ControllerRun& run, CFWUpdaterDlg& controller, const std::string& location);
  void ShowWritten(std::uint32_t bytes);
  // After the run's device accepted a restart: waits, within a limit, for it
  // to be listed again. `done` says what the command did before.
  // `byHand`: the device refused its restart and was unplugged; it is
  // waited for as long as a person is, behind the prompt to plug it in.
  ExitStatus AwaitReturn(const Choice& choice, std::uint32_t restartedInstance,
                         const std::string& done, bool byHand = false);
  std::string WriteWaitRanOutText(const ControllerRun& run, const std::string& location);
  std::optional<std::string> StoppedWriteText(const ControllerRun& run,
                                              const PresentDevice& device);
  std::optional<ExitStatus> CheckImageFile(const std::filesystem::path& image);
  ExitStatus Finish(ExitStatus status, const MessageLog* messages);
  std::optional<ExitStatus> CounterRefusal();
  void Error(const std::string& text);
  // Standard output carries the command's result only: what it found or
  // made. Everything else (progress, the window's messages, what the tool
  // does or waits for, failures) goes to standard error.
  //
  // A line of the result that --quiet leaves out: not under --quiet or --json.
  void Say(const std::string& text);
  // A line of the command's result: not under --json, whatever --quiet says.
  void Tell(const std::string& text);
  // A line about the run on standard error: not under --quiet or --json.
  void Note(const std::string& text);

  ExitStatus FinishImages(const std::filesystem::path& folder, const FlashGeometry& geometry,
                          const std::vector<ToolFirmwareList::Entry>& entries,
                          const MessageLog* messages);
  ExitStatus RunImageCommand(bool write);
  std::optional<ExitStatus> RefuseTarget(const TargetCheck& target, const std::string& shown);
  bool SendToOut(const std::filesystem::path& staged);
  std::string OwnName(const std::string& name, const PresentDevice& device) const;
  ExitStatus ClearHistory();

  const CliPlatform& platform_;
  CliOptions options_;
  Console console_;
  FlashGeometry geometry_;  // the chosen device's, once the controller knows it
  mutable ToolHistory history_;  // the procedures' records go to the platform's history through it
  // The run's records, until Finish has told how it ended.
  mutable HeldRecords held_{history_};
  JsonObject result_;
  std::vector<std::string> errors_;
  JsonObject deviceJson_;                           // the accepted device, as the result names it
  JsonObject imageJson_;                            // the image of a write or verify
  bool written_ = false;                            // the write's outcome has been shown
  std::optional<std::uint32_t> restartedInstance_;  // the node of the device last restarted
  std::optional<FirmwareVersion> newFirmware_;      // what a confirmed block update installed
  std::optional<FirmwareVersion> imageVersion_;     // the image a write writes
  std::optional<std::uint64_t> returnWaitMs_;       // how long AwaitReturn waited
  bool returned_ = false;                           // and whether the device came back
  bool toldInterruption_ = false;                   // a line that starts "interrupted:" was given
  std::string fileFailure_;  // the line that said a backup's file could not be written
  // The requests of the write under way, should the user interrupt: what
  // they did tells what the device's flash holds (unchanged without them).
  const FlashTraffic* writeTraffic_ = nullptr;
  std::optional<PresentDevice> opened_;  // the accepted device, where it was opened
  std::optional<std::string> openedAt_;
  // A write answered Yes to its closing question after this many restart
  // requests had gone out; the exit sequence then restarts the device.
  std::optional<std::uint32_t> restartsBeforeExit_;
  std::optional<FirmwareVersion> firmware_;       // the accepted device's, as it was found
  std::optional<FirmwareVersion> firmwareAfter_;  // what it runs after a good write
  bool imageDidNotFit_ = false;
  bool upToDate_ = false;  // write --skip-current: the device ran the image's version
};

// "10 s": a limit in milliseconds, in whole seconds.
std::string SecondsText(std::uint32_t ms);

// Whether `selector` (a --device) names `device`: SelectorMatches, or the
// interface path the device is shown by when the platform cannot place it.
bool Names(const PresentDevice& device, const std::string& selector);
// A --device that names `device` across its restarts: its port path, else
// its serial number, else its BUS:ADDR.
std::string SelectorFor(const PresentDevice& device);
// "no VEXO device at 001:009", or at the port or serial the selector gives.
std::string NoDeviceText(const std::string& selector);
// What tells one device's backup file apart from another's, fit for a file
// name: its port path, else its serial number, else "001-004".
std::string BackupTag(const PresentDevice& device);

// "no VEXO device at 001:009; attached:\n  001:001" and the like.
std::string AttachedText(const std::vector<PresentDevice>& present);

// The exit status the procedures' messages call for.
ExitStatus StatusOfMessages(const MessageLog& messages);
// The device's facts for JSON.
JsonObject DeviceJson(const DeviceFacts& facts);
// A version for JSON: {"text":"1.2.3(k4)","major":1,"minor":2,"patch":3,
// "variant":"4"}; a zero variant is "".
JsonObject VersionJson(const FirmwareVersion& version);
// `key` as the version's text ("1.2.3(k4)"), and `key`Numbers as VersionJson.
JsonObject& AddVersion(JsonObject& json, const std::string& key, const FirmwareVersion& version);
// A message box for JSON: its text, whether it tells of a failure, the
// tool's answer to a question, and for a failure at a place the full byte
// offset within the image ("offset"), which the text gives reduced.
JsonObject MessageJson(const ShownMessage& message, const FlashGeometry& geometry);
DeviceFacts FactsOf(const CFWUpdaterDlg& controller, const std::string& location);
// The device's names that stay across restarts ("port", "serial"), where
// the platform knows them.
void AddSelectors(JsonObject& json, const PresentDevice& device);

}  // namespace vexo::cli
