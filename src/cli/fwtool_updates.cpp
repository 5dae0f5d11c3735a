// The commands that act on a device: write, verify and restart (backup has
// a file of its own).
#include <system_error>

#include "cli/fwtool.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

// The write's closing question: Yes after a good update (the device then
// restarts into its new firmware, as when the window's user quits), No after
// a failed one, so that the device stays as it is for another try.
MessageAnswer AnswerAfterWrite(const std::string& question) {
  return question == kUpdateFailedQuestion ? MessageAnswer::kNo : MessageAnswer::kYes;
}

}  // namespace

std::optional<ExitStatus> FwTool::CheckImageFile(const std::filesystem::path& image) {
  std::error_code error;
  if (std::filesystem::is_regular_file(image, error)) return std::nullopt;
  Error("not an image file: " + *options_.argument);
  return ExitStatus::kBadUsage;
}

ExitStatus FwTool::Write() { return RunImageCommand(true); }

ExitStatus FwTool::Verify() { return RunImageCommand(false); }

// A write or a verify of the IMAGE file: the selection loads that file for
// the device's layout, and the window's command runs on it.
ExitStatus FwTool::RunImageCommand(bool write) {
  const std::string image = *options_.argument;
  const std::filesystem::path imagePath = *options_.argumentPath;
  if (const auto bad = CheckImageFile(imagePath)) return Finish(*bad, nullptr);
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  RunSetup setup = SetupFor(choice);
  setup.image = std::filesystem::absolute(imagePath);
  ControllerRun run(platform_, console_, setup);
  run.Messages().SetAnswers(&AnswerAfterWrite);
  const std::string location = LocationText(*choice.device);
  if (write) writeTraffic_ = &run.Traffic();
  ExitStatus status = Drive(run, location, [&](CFWUpdaterDlg& controller) {
    const FlashGeometry geometry = writeGeometry_ = controller.GetFlashGeometry();
    if (controller.GetLoadedImage().length == 0) {
      Error(image + " does not fit the device at " + location + " (" + LayoutText(geometry) + ")");
      return ExitStatus::kBadUsage;
    }
    result_.Add("image", JsonObject()
                             .Add("file", setup.image->string())
                             .Add("version", VersionText(controller.GetLoadedImage().version)));
    if (write) {
      run.Progress().Expect(geometry.imageSize, 2 * geometry.pageSize, false);
      controller.OnWriteFirmware();
    } else {
      run.Progress().Expect(geometry.imageSize, geometry.pageSize, true);
      controller.OnVerifyFirmware();
    }
    return ExitStatus::kDone;
  });
  if (write && status == ExitStatus::kDone && !platform_.interrupted()) {
    Say("The device at " + location + " restarts to run the new firmware.");
  }
  return Finish(status, &run.Messages());
}

ExitStatus FwTool::Restart() {
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  ControllerRun run(platform_, console_, SetupFor(choice));
  const std::string location = LocationText(*choice.device);
  const ExitStatus status = Drive(run, location, [&](CFWUpdaterDlg& controller) {
    controller.ExitUpdater();
    return ExitStatus::kDone;
  });
  if (status == ExitStatus::kDone) Say("The device at " + location + " restarts.");
  return Finish(status, &run.Messages());
}

}  // namespace vexo::cli
