// What write and verify share: the IMAGE file checked, the device chosen, and
// the window's command run on the image loaded for the device's layout.
#include <system_error>

#include "cli/commands/command_run.h"
#include "cli/runs/device_return.h"
#include "cli/commands/image_file_reasons.h"
#include "cli/commands/version_guard.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

std::optional<ExitStatus> CommandRun::CheckImageFile(const std::filesystem::path& image) {
  const auto problem = ImageFileProblem(platform_.files, image, ShownName(*options_.argument),
                                        platform_.openFailure);
  if (!problem) return std::nullopt;
  Error(*problem);
  return ExitStatus::kBadUsage;
}

// A write or a verify of the IMAGE file: the selection loads that file for
// the device's layout, and the window's command runs on it.
ExitStatus CommandRun::RunImageCommand(bool write) {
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

}  // namespace vexo::cli
