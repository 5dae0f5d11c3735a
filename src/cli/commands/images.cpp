// images [FOLDER | FILE]: the images of a folder that fit the device, as the
// window's list shows them.
#include <array>
#include <system_error>

#include "cli/runs/device_return.h"
#include "cli/runs/folder_program.h"
#include "cli/commands/command_run.h"
#include "cli/commands/image_file_reasons.h"
#include "image/image_loader.h"
#include "image/sha256.h"
#include "update/identification.h"
#include "image/image_catalogue.h"

namespace vexo::cli {

// The folder is the argument made absolute, or else the directory of the running program. If
// neither is known the path stays empty, fails the directory check and ends as bad usage.
ExitStatus CommandRun::Images() {
  std::filesystem::path folder;
  if (options_.argument) {
    folder = std::filesystem::absolute(*options_.argumentPath);
  } else if (const auto program = platform_.executable.Get()) {
    folder = program->parent_path();
  }
  std::error_code error;
  // A file given as the argument is described by Info instead, with no device asked.
  if (options_.argument && std::filesystem::is_regular_file(folder, error)) return Info();
  if (!std::filesystem::is_directory(folder, error)) {
    Error("not a folder: " + ShownPath(folder) + (error ? ": " + error.message() : std::string()));
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  const FolderProgram program(folder);
  // Beside a window (or another application of the driver), which holds the
  // devices, the files are listed for the default layout and no device is
  // asked: nothing here waits for the window or touches what it holds.
  std::int32_t number = 0;
  if (!platform_.getInstanceNumber(number) || number != 1) {
    ToolFirmwareList list;
    // A null work area ends the command as failed before any file is read.
    const std::unique_ptr<ImageWorkArea> area = ImageWorkArea::Allocate();
    if (area == nullptr) {
      Error("not enough memory to load the images");
      return Finish(ExitStatus::kFailed, nullptr);
    }
    LoadedImage loaded;
    // Fills `list` as the catalogue would for the default geometry; `loaded` is filled but not
    // used afterwards.
    ScanImageCatalogue(list, program, platform_.files, kDefaultGeometry, *area, loaded,
                       platform_.demoImages);
    Say("Images in " + ShownPath(folder) + " that fit the default layout (" +
        LayoutText(kDefaultGeometry) +
        "); the device was not asked, since an updater window (or another application of the "
        "VEXO driver) holds the devices:");
    return FinishImages(folder, kDefaultGeometry, list.Entries(), nullptr);
  }
  Choice choice;
  if (const auto refused = ChooseDevice(false, choice)) return Finish(*refused, nullptr);
  RunSetup setup = SetupFor(choice);
  // `program` is declared before `run`, so it outlives the run that points at it.
  setup.program = &program;
  ControllerRun run(platform_, console_, setup);
  const std::string location = choice.device ? LocationText(*choice.device) : std::string();
  FlashGeometry geometry;
  bool accepted = false;
  // The callback runs inside the controller run and only records what it sees. A device counts as
  // accepted when the controller holds a current device.
  const bool started = run.Run([&](CFWUpdaterDlg& controller) {
    geometry = controller.GetFlashGeometry();
    accepted = controller.GetCurrentDevice() != nullptr;
    if (accepted) result_.Add("device", DeviceJson(FactsOf(controller, location)));
  });
  if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
  // A device that was asked for but not taken, or that went silent, is reported as unreachable.
  // Without a chosen device, the controller's geometry is listed under the default-layout label.
  if (choice.device && (!accepted || run.Driver().Silent())) {
    return Finish(Unreachable(run, *choice.device), &run.Messages());
  }
  Say("Images in " + ShownPath(folder) + " that fit " +
      (accepted ? "the device at " + location : std::string("the default layout")) + " (" +
      LayoutText(geometry) + "):");
  return FinishImages(folder, geometry, run.View().Firmware().Entries(), &run.Messages());
}

ExitStatus CommandRun::FinishImages(const std::filesystem::path& folder, const FlashGeometry& geometry,
                                const std::vector<ToolFirmwareList::Entry>& entries,
                                const MessageLog* messages) {
  std::vector<JsonObject> images;
  for (const ToolFirmwareList::Entry& entry : entries) {
    JsonObject json;
    json.Add("entry", entry.text);
    if (entry.path) json.AddPath("file", *entry.path);
    images.push_back(json);
    // An entry without a file gets only its text, both on the console and in its JSON object,
    // which then has no "file" key.
    Tell("  " + entry.text + "  " + (entry.path ? ShownPath(*entry.path) : std::string()));
  }
  if (images.empty()) Tell("  none");
  result_.AddPath("folder", folder);
  result_.Add("layout", LayoutText(geometry));
  result_.Add("images", images);
  return Finish(ExitStatus::kDone, messages);
}

}  // namespace vexo::cli
