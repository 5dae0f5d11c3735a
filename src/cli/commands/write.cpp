// write IMAGE: the write of an image, its report, and what a write that
// stopped leaves.
#include <system_error>

#include "cli/commands/command_run.h"
#include "cli/runs/device_return.h"
#include "cli/commands/image_file_reasons.h"
#include "cli/commands/version_guard.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

// A wait of the write's end ran out: the device did not leave for its
// restart, or a block device did not come back to have its new firmware
// checked. Nothing after that was checked.
std::string CommandRun::WriteWaitRanOutText(const ControllerRun& run, const std::string& location) {
  if (!geometry_.blockMode) {
    return "the firmware was written and read back, but the device at " + location +
           " did not restart within " + SecondsText(kPromptWaitLimitMs) +
           ": it refused the restart request and was not unplugged, so it still runs its old "
           "firmware. Unplug it and plug it in again to run the new one.";
  }
  if (run.Driver().RestartAccepted()) {
    return "every block of the image was written and read back and the device at " + location +
           " restarted to install it, but it did not come back within " +
           SecondsText(kPromptWaitLimitMs) +
           ", so the new firmware was not checked. Unplug it and plug it in again, then check it "
           "with vexo-fwtool verify IMAGE.";
  }
  return "every block of the image was written and read back, but the device at " + location +
         " did not restart within " + SecondsText(kPromptWaitLimitMs) +
         ": it refused the restart request and was not unplugged, so it has not installed the new "
         "firmware and the firmware was not checked. Unplug it and plug it in again (it then "
         "installs the new firmware), then check it with vexo-fwtool verify IMAGE.";
}

// A write that failed because the device left or stopped answering says so,
// with what its flash holds since; a failure the device reported (a page
// that reads back different) is told by the procedure's message alone.
std::optional<std::string> CommandRun::StoppedWriteText(const ControllerRun& run,
                                                    const PresentDevice& device) {
  const std::string location = LocationText(device);
  std::string what;
  if (!IsStillPresent(platform_, device)) {
    what = "the device at " + location + " was unplugged during the write";
  } else {
    bool requestFailed = false;
    for (const ShownMessage& message : run.Messages().Messages()) {
      requestFailed = requestFailed || message.text.starts_with("Write failed") ||
                      message.text.starts_with("Read failed");
    }
    if (!requestFailed) return std::nullopt;
    what = "the device at " + location + " stopped answering, or refused the write";
  }
  const FlashAfterInterruption flash = FlashStateOf(run.Traffic(), geometry_);
  switch (flash.state) {
    case FlashAfterInterruption::State::kUnchanged:
      return what + "; its flash was not changed.";
    case FlashAfterInterruption::State::kWritten:
      return what + ", after every " + (flash.blocks ? "block" : "page") +
             " of the image was written and read back. Unplug it and plug it in again, then check "
             "it with vexo-fwtool verify IMAGE.";
    case FlashAfterInterruption::State::kPartlyWritten:
      break;
  }
  return what + ": " + PartlyWrittenText(flash) +
         ". Unplug it and plug it in again, then write the image again (vexo-fwtool write IMAGE).";
}

ExitStatus CommandRun::Write() { return RunImageCommand(true); }

// The guard first: nothing is sent to the device for an image it refuses.
// The closing question is answered Yes after a good update (the device then
// restarts into its new firmware, as when the window's user quits) unless
// the device is to stay as the write left it, and No after a failed one, so
// that the device stays as it is for another try.
ExitStatus CommandRun::WriteImage(ControllerRun& run, CFWUpdaterDlg& controller,
                              const std::string& location) {
  // The version guard's own rule of what is the same firmware.
  const FirmwareVersion& running = controller.GetDeviceVersion();
  if (options_.skipCurrent && RefuseByVersion(running, controller.GetLoadedImage().version,
                                              /*allowOlder=*/true, /*allowReinstall=*/false)) {
    upToDate_ = true;
    result_.Add("upToDate", true);
    Tell("The device at " + location + " already runs " + VersionText(running) +
         ": up to date, not written (--skip-current).");
    return ExitStatus::kDone;
  }
  if (const auto refusal =
          RefuseByVersion(controller.GetDeviceVersion(), controller.GetLoadedImage().version,
                          options_.allowOlder, options_.allowReinstall)) {
    Error("not written to the device at " + location + ": " + *refusal);
    return ExitStatus::kBadUsage;
  }
  const FlashGeometry geometry = controller.GetFlashGeometry();
  const auto noteRestarted = [&] {
    if (const USBDevice* device = controller.GetCurrentDevice()) {
      restartedInstance_ = device->GetDeviceInstance();
    }
  };
  // The block write restarts the device itself once its blocks are written
  // and read back; the paged write's device restarts after the question.
  run.Driver().BeforeFirstRestart([&] {
    noteRestarted();
    ShowWritten(geometry.imageSize);
  });
  run.Messages().SetAnswers([&](const std::string& question) {
    if (question == kUpdateFailedQuestion) return MessageAnswer::kNo;
    ShowWritten(geometry.imageSize);
    if (geometry.blockMode) newFirmware_ = controller.GetDeviceVersion();
    noteRestarted();
    if (options_.noRestart) return MessageAnswer::kNo;
    restartsBeforeExit_ = run.Driver().RestartsSent();
    return MessageAnswer::kYes;
  });
  run.Progress().Expect(geometry.imageSize, 2 * geometry.pageSize, false);
  controller.OnWriteFirmware();
  run.Messages().SetAnswers(nullptr);
  run.Driver().BeforeFirstRestart(nullptr);
  return ExitStatus::kDone;
}

// Before any wait for the device's restart, so that a script sees what the
// write did even if the wait is cut short.
void CommandRun::ShowWritten(std::uint32_t bytes) {
  if (written_) return;
  written_ = true;
  if (!options_.json) {
    Say("Written and read back: " + std::to_string(bytes) + " bytes.");
    return;
  }
  console_.Out(JsonObject()
                   .Add("event", "written")
                   .Add("device", deviceJson_)
                   .Add("image", imageJson_)
                   .Add("written", std::int64_t{bytes})
                   .Add("readBack", std::int64_t{bytes})
                   .Text());
}

}  // namespace vexo::cli
