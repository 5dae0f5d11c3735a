// The commands that act on a device: write, verify and restart (backup has
// a file of its own).
#include <system_error>

#include "cli/commands/command_run.h"
#include "cli/runs/device_return.h"
#include "cli/commands/image_file_reasons.h"
#include "cli/commands/version_guard.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

std::string Seconds(std::uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

// A wait of the write's end ran out: the device did not leave for its
// restart, or a block device did not come back to have its new firmware
// checked. Nothing after that was checked.
std::string FwTool::WriteWaitRanOutText(const ControllerRun& run, const std::string& location) {
  if (!geometry_.blockMode) {
    return "the firmware was written and read back, but the device at " + location +
           " did not restart within " + Seconds(kPromptWaitLimitMs) +
           ": it refused the restart request and was not unplugged, so it still runs its old "
           "firmware. Unplug it and plug it in again to run the new one.";
  }
  if (run.Driver().RestartAccepted()) {
    return "every block of the image was written and read back and the device at " + location +
           " restarted to install it, but it did not come back within " +
           Seconds(kPromptWaitLimitMs) +
           ", so the new firmware was not checked. Unplug it and plug it in again, then check it "
           "with vexo-fwtool verify IMAGE.";
  }
  return "every block of the image was written and read back, but the device at " + location +
         " did not restart within " + Seconds(kPromptWaitLimitMs) +
         ": it refused the restart request and was not unplugged, so it has not installed the new "
         "firmware and the firmware was not checked. Unplug it and plug it in again (it then "
         "installs the new firmware), then check it with vexo-fwtool verify IMAGE.";
}

// A write that failed because the device left or stopped answering says so,
// with what its flash holds since; a failure the device reported (a page
// that reads back different) is told by the procedure's message alone.
std::optional<std::string> FwTool::StoppedWriteText(const ControllerRun& run,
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

std::optional<ExitStatus> FwTool::CheckImageFile(const std::filesystem::path& image) {
  const auto problem = ImageFileProblem(platform_.files, image, ShownName(*options_.argument),
                                        platform_.openFailure);
  if (!problem) return std::nullopt;
  Error(*problem);
  return ExitStatus::kBadUsage;
}

ExitStatus FwTool::Write() { return RunImageCommand(true); }

ExitStatus FwTool::Verify() { return RunImageCommand(false); }

// A write or a verify of the IMAGE file: the selection loads that file for
// the device's layout, and the window's command runs on it.
ExitStatus FwTool::RunImageCommand(bool write) {
  const std::string image = ShownName(*options_.argument);
  const std::filesystem::path imagePath = *options_.argumentPath;
  if (const auto bad = CheckImageFile(imagePath)) return Finish(*bad, nullptr);
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  RunSetup setup = SetupFor(choice);
  setup.image = std::filesystem::absolute(imagePath);
  ControllerRun run(platform_, console_, setup);
  if (write) writeTraffic_ = &run.Traffic();
  ExitStatus status = Drive(run, *choice.device, [&](CFWUpdaterDlg& controller) {
    const std::string location = Where(*choice.device);
    const FlashGeometry geometry = controller.GetFlashGeometry();
    if (controller.GetLoadedImage().length == 0) {
      imageDidNotFit_ = true;
      Error(ImageRefusalText(image, ExamineImageFile(platform_.files, *setup.image, geometry,
                                                               platform_.demoImages),
                             geometry, location));
      return ExitStatus::kBadUsage;
    }
    // The digest of the bytes just loaded, which are the ones sent.
    const std::string& digest = controller.GetLoadedImage().fileSha256;
    if (options_.sha256 && digest != *options_.sha256) {
      Error(image + " is not the image expected: its SHA-256 is " + digest + ", not " +
            *options_.sha256 + " (--sha256); nothing was sent to the device");
      return ExitStatus::kBadUsage;
    }
    imageJson_ = JsonObject().AddPath("file", *setup.image);
    if (!digest.empty()) imageJson_.Add("sha256", digest);
    AddVersion(imageJson_, "version", controller.GetLoadedImage().version);
    if (write) imageVersion_ = controller.GetLoadedImage().version;
    result_.Add("image", imageJson_);
    if (write) return WriteImage(run, controller, location);
    run.Progress().Expect(geometry.imageSize, geometry.pageSize, true);
    controller.OnVerifyFirmware();
    return ExitStatus::kDone;
  });
  const std::string location = Where(*choice.device);
  if (platform_.interrupted()) {
    // Finish tells what the interruption left.
  } else if (write && run.WaitRanOut()) {
    Error(WriteWaitRanOutText(run, location));
    status = ExitStatus::kTimedOut;
  } else if (write && upToDate_) {
    firmwareAfter_ = firmware_;
  } else if (write && status == ExitStatus::kFailed) {
    if (const auto stopped = StoppedWriteText(run, *choice.device)) Error(*stopped);
  } else if (write && status == ExitStatus::kDone) {
    if (newFirmware_) AddVersion(result_, "newFirmware", *newFirmware_);
    firmwareAfter_ = newFirmware_ ? *newFirmware_ : *imageVersion_;
    if (options_.noRestart) {
      Note("The device at " + location + " was left as the write left it (--no-restart).");
    } else if (restartsBeforeExit_ && run.Driver().RestartsSent() == *restartsBeforeExit_) {
      // The run lost sight of its device before the exit sequence could
      // restart it: a restart that was never sent is not a device done.
      Error("the firmware was written and read back, but the device at " + location +
            " was not restarted: it had left this run's view (unplugged, or restarted by "
            "something else) before the restart request could be sent. If it is attached, "
            "restart it with vexo-fwtool restart -d " +
            SelectorFor(opened_ ? *opened_ : *choice.device) +
            " and check it with vexo-fwtool verify IMAGE.");
      status = ExitStatus::kNoDevice;
    } else if (run.Driver().RestartAccepted() && restartedInstance_) {
      Note("The device at " + location + " restarts to run the new firmware.");
      status = AwaitReturn(choice, *restartedInstance_,
                           "the firmware was written and read back and the device restarted");
    } else if (restartedInstance_) {
      // It refused the restart and was unplugged by hand: it runs the new
      // firmware once it is plugged in again.
      status = AwaitReturn(choice, *restartedInstance_,
                           "the firmware was written and read back and the device was unplugged",
                           true);
    }
  }
  return Finish(status, &run.Messages());
}

// The guard first: nothing is sent to the device for an image it refuses.
// The closing question is answered Yes after a good update (the device then
// restarts into its new firmware, as when the window's user quits) unless
// the device is to stay as the write left it, and No after a failed one, so
// that the device stays as it is for another try.
ExitStatus FwTool::WriteImage(ControllerRun& run, CFWUpdaterDlg& controller,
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
void FwTool::ShowWritten(std::uint32_t bytes) {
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

ExitStatus FwTool::Restart() {
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  ControllerRun run(platform_, console_, SetupFor(choice));
  std::uint32_t restarted = choice.device->info.deviceInstance;
  // Nothing was updated: a device that refuses the restart is asked for in
  // words of its own.
  run.Reword(kPromptTemplateText, "The device at " + LocationText(*choice.device) +
                                      " refused the restart request: unplug it now to restart it.");
  ExitStatus status = Drive(run, *choice.device, [&](CFWUpdaterDlg& controller) {
    restarted = controller.GetCurrentDevice()->GetDeviceInstance();
    controller.ExitUpdater();
    return ExitStatus::kDone;
  });
  const std::string location = Where(*choice.device);
  if (platform_.interrupted()) {
    // Finish tells the interruption.
  } else if (run.WaitRanOut()) {
    Error("the device at " + location + " did not restart within " + Seconds(kPromptWaitLimitMs) +
          ": it refused the restart request and was not unplugged, so it runs as before.");
    status = ExitStatus::kTimedOut;
  } else if (status == ExitStatus::kDone) {
    Note("The device at " + location + " restarts.");
    // One that refused and was unplugged by hand is not waited for.
    if (run.Driver().RestartAccepted()) {
      status = AwaitReturn(choice, restarted, "the device restarted");
    }
  }
  return Finish(status, &run.Messages());
}

}  // namespace vexo::cli
