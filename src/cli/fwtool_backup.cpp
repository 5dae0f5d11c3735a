// The backup command: the download of the window, into a file the user
// names, without ever destroying what is there.
#include <array>
#include <system_error>

#include "cli/folder_program.h"
#include "cli/fwtool.h"
#include "image/path_text.h"
#include "update/backup_file.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

// One device's file among several: the usual name, and the device before
// the extension ("fw_backup_1_2_3-4-1-2.3.bin").
std::string FwTool::OwnName(const std::string& name, const PresentDevice& device) const {
  if (!options_.oneOfSeveral) return name;
  const std::size_t dot = name.rfind('.');
  const std::string tag = "-" + BackupTag(device);
  return dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
}

std::optional<ExitStatus> FwTool::RefuseTarget(const TargetCheck& target,
                                               const std::string& shown) {
  const std::string why = target.reason.empty() ? std::string() : " (" + target.reason + ")";
  switch (target.kind) {
    case TargetKind::kNew:
      return std::nullopt;
    case TargetKind::kRegular:
      if (options_.force) return std::nullopt;
      Error(shown + " exists; give --force to replace it");
      break;
    case TargetKind::kReadOnly:
      Error(shown + " is read-only; it is never replaced, not even with --force");
      break;
    case TargetKind::kNotAFile:
      Error("not a regular file: " + shown + why +
            "; a backup is only ever written to a regular file");
      break;
    case TargetKind::kNoFolder:
      Error("cannot write " + shown + ": its folder " + PathText(target.file.parent_path()) +
            " does not take new files" + why);
      break;
  }
  return ExitStatus::kBadUsage;
}

// The backup's bytes as they are, on standard output.
bool FwTool::SendToOut(const std::filesystem::path& staged) {
  const std::unique_ptr<ReadableFile> file = platform_.files.OpenRegularFile(staged);
  if (!file) return false;
  if (platform_.makeOutBinary) platform_.makeOutBinary();
  std::vector<std::uint8_t> chunk(kCopyChunk);
  std::int64_t offset = 0;
  while (offset < file->Size()) {
    const std::size_t got = file->ReadAt(offset, chunk);
    if (got == 0) return false;
    platform_.out.write(reinterpret_cast<const char*>(chunk.data()),
                        static_cast<std::streamsize>(got));
    offset += static_cast<std::int64_t>(got);
  }
  platform_.out.flush();
  return static_cast<bool>(platform_.out);
}

// The target is checked before the device is read, and again just before
// the finished file takes its place. The download itself writes beside
// "the program", which here is a work folder of this run beside the target:
// the finished file then only has to be renamed onto the target, and the
// work folder goes with the run (one that a killed run left is removed by
// the next backup into the same folder).
ExitStatus FwTool::Backup() {
  FileAccess& files = platform_.files;
  const bool toOut = options_.argument && *options_.argument == "-";
  std::error_code error;
  std::filesystem::path requested;
  std::filesystem::path folder;
  const bool named = options_.argument && !options_.oneOfSeveral;  // FILE, not a folder
  if (toOut) {
    folder = std::filesystem::temp_directory_path(error);
  } else if (options_.argument && options_.oneOfSeveral) {
    folder = std::filesystem::absolute(*options_.argumentPath, error);
  } else if (options_.argument) {
    requested = std::filesystem::absolute(*options_.argumentPath, error);
    const TargetCheck target = files.CheckTarget(requested);
    if (const auto refused = RefuseTarget(target, *options_.argument))
      return Finish(*refused, nullptr);
    folder = target.file.parent_path();
  } else {
    folder = std::filesystem::current_path(error);
  }
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  files.RemoveAbandonedWorkFolders(folder);
  std::string reason;
  const std::unique_ptr<WorkFolder> work = files.CreateWorkFolder(folder, reason);
  if (!work) {
    Error("cannot write in " + PathText(folder) + ": " + reason);
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  const FolderProgram program(work->Path());
  RunSetup setup = SetupFor(choice);
  setup.program = &program;
  // Standard output carries the backup itself: the messages go with the errors.
  if (toOut) setup.printMessages = false;
  ControllerRun run(platform_, console_, setup);
  std::string name;
  std::filesystem::path target;
  ExitStatus status = Drive(run, *choice.device, [&](CFWUpdaterDlg& controller) {
    name = BackupFileName(controller.GetDeviceVersion());
    if (!toOut) {
      target = named ? requested : folder / PathFromUtf8(OwnName(name, *choice.device));
      const std::string shown = named ? *options_.argument : PathText(target);
      if (const auto refused = RefuseTarget(files.CheckTarget(target), shown)) return *refused;
    }
    controller.OnDownload();
    return ExitStatus::kDone;
  });
  if (toOut && !options_.json) {
    for (const ShownMessage& message : run.Messages().Messages()) {
      if (!options_.quiet || IsFailureMessage(message.text, message.icon))
        console_.Err(message.text);
    }
  }
  if (status != ExitStatus::kDone || !run.Messages().Contains(kDownloadSuccessText) ||
      platform_.interrupted()) {
    return Finish(status, &run.Messages());
  }
  const std::filesystem::path staged = work->Path() / PathFromUtf8(name);
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(staged, error));
  if (toOut) {
    if (!SendToOut(staged)) {
      Error("the backup could not be written to standard output");
      return Finish(ExitStatus::kFailed, &run.Messages());
    }
    return Finish(ExitStatus::kDone, &run.Messages());
  }
  // What lies at the target now decides, not what lay there before the read.
  const TargetCheck now = files.CheckTarget(target);
  const std::string shown = named ? *options_.argument : PathText(target);
  if (const auto refused = RefuseTarget(now, shown)) return Finish(*refused, &run.Messages());
  const bool placed = now.kind == TargetKind::kNew ? files.PlaceNew(staged, now.file)
                                                   : files.ReplaceWith(staged, now.file);
  if (!placed) {
    Error("cannot save the backup as " + shown);
    return Finish(ExitStatus::kFailed, &run.Messages());
  }
  result_.AddPath("file", now.file);
  result_.Add("bytes", bytes);
  Tell("Backup saved to " + ShownPath(now.file));
  return Finish(ExitStatus::kDone, &run.Messages());
}

}  // namespace vexo::cli
