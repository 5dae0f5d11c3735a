// The commands that act on a device: write, verify, backup and restart.
#include <system_error>

#include "cli/folder_program.h"
#include "cli/fwtool.h"
#include "cli/image_file_reasons.h"
#include "update/backup_file.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

constexpr const char* kInterruptedWrite =
    "interrupted: the write stopped part-way, as on an unplug. The device's flash now holds "
    "part of the new image and part of the old one, so its firmware cannot be trusted until "
    "a write completes. Write the image again (vexo-fwtool write IMAGE); the device keeps "
    "answering to updates meanwhile.";
constexpr const char* kInterrupted =
    "interrupted: the device's flash was not changed.";

// The write's closing question: Yes after a good update (the device then
// restarts into its new firmware, as when the window's user quits), No after
// a failed one, so that the device stays as it is for another try.
MessageAnswer AnswerAfterWrite(const std::string& question) {
  return question == kUpdateFailedQuestion ? MessageAnswer::kNo : MessageAnswer::kYes;
}

}  // namespace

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
  run.Messages().SetAnswers(&AnswerAfterWrite);
  const std::string location = LocationText(*choice.device);
  ExitStatus status = Drive(run, location, [&](CFWUpdaterDlg& controller) {
    const FlashGeometry geometry = controller.GetFlashGeometry();
    if (controller.GetLoadedImage().length == 0) {
      Error(ImageRefusalText(image, ExamineImageFile(platform_.files, *setup.image, geometry),
                             geometry, location));
      return ExitStatus::kBadUsage;
    }
    result_.Add("image", JsonObject()
                             .AddPath("file", *setup.image)
                             .Add("version", VersionJson(controller.GetLoadedImage().version)));
    if (write) {
      run.Progress().Expect(geometry.imageSize, 2 * geometry.pageSize, false);
      controller.OnWriteFirmware();
    } else {
      run.Progress().Expect(geometry.imageSize, geometry.pageSize, true);
      controller.OnVerifyFirmware();
    }
    return ExitStatus::kDone;
  });
  if (platform_.interrupted()) {
    Error(write ? kInterruptedWrite : kInterrupted);
    status = ExitStatus::kFailed;
  } else if (write && status == ExitStatus::kDone) {
    Say("The device at " + location + " restarts to run the new firmware.");
  }
  return Finish(status, &run.Messages());
}

// The download writes its file beside the program, complete or not at all;
// here the program's folder is a fresh folder beside the target, so that the
// finished file only has to be renamed onto the target.
ExitStatus FwTool::Backup() {
  std::error_code error;
  const std::filesystem::path requested = options_.argumentPath
                                              ? std::filesystem::absolute(*options_.argumentPath)
                                              : std::filesystem::current_path(error) / "";
  const std::filesystem::path folder = requested.parent_path();
  if (!std::filesystem::is_directory(folder, error)) {
    Error("not a folder: " + ShownPath(folder));
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  std::filesystem::path staging;
  for (std::uint64_t n = platform_.clock.NowMs();; ++n) {
    staging = folder / (".vexo-fwtool-" + std::to_string(n));
    if (std::filesystem::create_directory(staging, error)) break;
    if (error) {
      Error("cannot write in " + ShownPath(folder));
      return Finish(ExitStatus::kFailed, nullptr);
    }
  }
  const FolderProgram program(staging);
  RunSetup setup = SetupFor(choice);
  setup.program = &program;
  ControllerRun run(platform_, console_, setup);
  std::string name;
  ExitStatus status = Drive(run, LocationText(*choice.device), [&](CFWUpdaterDlg& controller) {
    name = BackupFileName(controller.GetDeviceVersion());
    controller.OnDownload();
    return ExitStatus::kDone;
  });
  if (status == ExitStatus::kDone && run.Messages().Contains(kDownloadSuccessText)) {
    const std::filesystem::path target = options_.argument ? requested : folder / name;
    std::filesystem::rename(staging / name, target, error);
    if (error) {
      Error("cannot save the backup as " + ShownPath(target));
      status = ExitStatus::kFailed;
    } else {
      result_.AddPath("file", target);
      result_.Add("bytes", static_cast<std::int64_t>(std::filesystem::file_size(target, error)));
      Tell("Backup saved to " + ShownPath(target));
    }
  }
  std::filesystem::remove_all(staging, error);
  if (platform_.interrupted()) {
    Error(kInterrupted);
    status = ExitStatus::kFailed;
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
