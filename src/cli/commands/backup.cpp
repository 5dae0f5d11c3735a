// The backup command: the download of the window, into a file the user
// names, without ever destroying what is there.
#include <array>
#include <memory>
#include <system_error>

#include "cli/runs/folder_program.h"
#include "cli/commands/command_run.h"
#include "image/path_text.h"
#include "update/backup_file.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

// The platform's file operations, keeping why a file being written failed
// (a full disk, a file size limit, a folder gone), which the download's
// message does not say.
class ReasonKeepingFiles final : public FileAccess {
 public:
  explicit ReasonKeepingFiles(FileAccess& files) : files_(files) {}
  const std::string& Problem() const { return problem_; }

  std::unique_ptr<ReadableFile> OpenRegularFile(const std::filesystem::path& path) override {
    return files_.OpenRegularFile(path);
  }
  ExistingFile Probe(const std::filesystem::path& path) override { return files_.Probe(path); }
  // A file that could not be made has no reason of its own: a folder that
  // is gone or takes no new file tells it.
  std::unique_ptr<WritableFile> CreateBeside(const std::filesystem::path& finalPath,
                                             std::filesystem::path& created) override {
    std::unique_ptr<WritableFile> file = files_.CreateBeside(finalPath, created);
    if (!file && problem_.empty()) {
      const std::string reason = files_.CheckTarget(finalPath).reason;
      problem_ = reason.empty() ? "the file could not be created" : reason;
    }
    return Keep(std::move(file));
  }
  std::unique_ptr<WritableFile> OpenExistingForWriting(const std::filesystem::path& path) override {
    return Keep(files_.OpenExistingForWriting(path));
  }
  bool ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return files_.ReplaceWith(from, to);
  }
  void Remove(const std::filesystem::path& path) override { files_.Remove(path); }
  TargetCheck CheckTarget(const std::filesystem::path& path) override {
    return files_.CheckTarget(path);
  }
  std::unique_ptr<WorkFolder> CreateWorkFolder(const std::filesystem::path& folder,
                                               std::string& reason) override {
    return files_.CreateWorkFolder(folder, reason);
  }
  void RemoveAbandonedWorkFolders(const std::filesystem::path& folder) override {
    files_.RemoveAbandonedWorkFolders(folder);
  }
  bool PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return files_.PlaceNew(from, to);
  }

 private:
  class KeptFile final : public WritableFile {
   public:
    KeptFile(std::unique_ptr<WritableFile> file, std::string& problem)
        : file_(std::move(file)), problem_(problem) {}
    bool Write(std::span<const std::uint8_t> bytes) override { return Kept(file_->Write(bytes)); }
    bool Commit() override { return Kept(file_->Commit()); }
    std::string Problem() const override { return file_->Problem(); }

   private:
    bool Kept(bool done) {
      if (!done && problem_.empty()) problem_ = file_->Problem();
      return done;
    }
    std::unique_ptr<WritableFile> file_;
    std::string& problem_;
  };

  std::unique_ptr<WritableFile> Keep(std::unique_ptr<WritableFile> file) {
    if (!file) return file;
    return std::make_unique<KeptFile>(std::move(file), problem_);
  }

  FileAccess& files_;
  std::string problem_;
};

}  // namespace

// One device's file among several: the usual name, and the device before
// the extension ("fw_backup_1_2_3-4-1-2.3.bin").
std::string CommandRun::OwnName(const std::string& name, const PresentDevice& device) const {
  if (!options_.oneOfSeveral) return name;
  const std::size_t dot = name.rfind('.');
  std::string tag = "-";
  tag += BackupTag(device);
  return dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
}

std::optional<ExitStatus> CommandRun::RefuseTarget(const TargetCheck& target,
                                               const std::string& typed) {
  // The name on one line, whatever it holds (a line break, bytes that are
  // not UTF-8).
  const std::string shown = ShownName(typed);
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
bool CommandRun::SendToOut(const std::filesystem::path& staged) {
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
ExitStatus CommandRun::Backup() {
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
  // Binary data is not written to a terminal (it could steer it) unless
  // the user insists, as gzip does.
  if (toOut && platform_.outIsTerminal && !options_.force) {
    Error("standard output is a terminal, and the backup is binary data: redirect it "
          "(backup - > FILE, backup - | ...), or give --force to write it there all the same");
    return Finish(ExitStatus::kBadUsage, nullptr);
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
  ReasonKeepingFiles keeping(files);
  RunSetup setup = SetupFor(choice);
  setup.program = &program;
  setup.files = &keeping;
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
  // The flash was read whole, but the file could not be written: that is
  // what failed, not the device.
  if (!keeping.Problem().empty() && run.Messages().Contains(kDownloadFailedText) &&
      !platform_.interrupted()) {
    Error("the flash was read, but the backup could not be written in " + ShownPath(folder) +
          ": " + keeping.Problem());
    fileFailure_ = errors_.back();
    return Finish(ExitStatus::kFailed, &run.Messages());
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
      fileFailure_ = errors_.back();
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
    fileFailure_ = errors_.back();
    return Finish(ExitStatus::kFailed, &run.Messages());
  }
  result_.AddPath("file", now.file);
  result_.Add("bytes", bytes);
  Tell("Backup saved to " + ShownPath(now.file));
  return Finish(ExitStatus::kDone, &run.Messages());
}

}  // namespace vexo::cli
