// The commands that only look: list and images.
#include <system_error>

#include "cli/folder_program.h"
#include "cli/fwtool.h"

namespace vexo::cli {

// Lists each attached device: one that may not be opened gets an entry with its fix, and each
// other one gets a controller run of its own whose facts become its entry.
ExitStatus FwTool::List() {
  const std::vector<PresentDevice> present = SurveyDevices(platform_.enumerator, platform_.site);
  std::vector<JsonObject> devices;
  // With nothing attached the status is kNoDevice, but the command still finishes normally and
  // reports an empty devices array.
  ExitStatus status = present.empty() ? ExitStatus::kNoDevice : ExitStatus::kDone;
  if (present.empty()) Error("no VEXO device is attached");
  for (const PresentDevice& device : present) {
    const std::string location = LocationText(device);
    std::string fix;
    // A refused permission skips the run for this device; its entry carries mayOpen false and the
    // fix text from the site.
    if (!platform_.site.MayOpen(device.info, fix)) {
      devices.push_back(JsonObject().Add("location", location).Add("mayOpen", false).Add("fix", fix));
      Tell(location + "  no permission to open it. " + fix);
      continue;
    }
    Choice choice;
    // Every other present device whose instance differs goes into setAside, so each run is set up
    // around this one device.
    for (const PresentDevice& other : present) {
      if (other.info.deviceInstance != device.info.deviceInstance) {
        choice.setAside.push_back(other.info.deviceInstance);
      }
    }
    ControllerRun run(platform_, console_, SetupFor(choice));
    // Location, then false and empty facts; these stay as they are if the callback never runs.
    DeviceFacts facts{location, false, {}, {}};
    const bool started = run.Run([&](CFWUpdaterDlg& controller) {
      facts = FactsOf(controller, location);
    });
    // A run that fails to start ends the whole listing with a status from its messages, so entries
    // gathered so far never reach result_.
    if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
    devices.push_back(DeviceJson(facts).Add("mayOpen", true));
    Tell(DeviceLine(facts));
  }
  result_.Add("devices", devices);
  return Finish(status, nullptr);
}

// Reports which images in a folder fit a device's flash layout, or the default layout when no
// device is chosen.
ExitStatus FwTool::Images() {
  std::filesystem::path folder;
  // With no argument the folder is the executable's own; if that is unknown the path stays empty
  // and the folder check below fails with kBadUsage.
  if (options_.argument) {
    folder = std::filesystem::absolute(*options_.argumentPath);
  } else if (const auto program = platform_.executable.Get()) {
    folder = program->parent_path();
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    Error("not a folder: " + ShownPath(folder) + (error ? ": " + error.message() : std::string()));
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  Choice choice;
  // A refusal from the device choice ends the command with that status before any run.
  if (const auto refused = ChooseDevice(false, choice)) return Finish(*refused, nullptr);
  const FolderProgram program(folder);
  RunSetup setup = SetupFor(choice);
  // The setup keeps only a pointer to program, which lives until this method returns and so
  // outlasts the run.
  setup.program = &program;
  ControllerRun run(platform_, console_, setup);
  // Empty when no device was chosen; it is then used only in the JSON facts, which are added only
  // for an accepted device.
  const std::string location = choice.device ? LocationText(*choice.device) : std::string();
  FlashGeometry geometry;
  bool accepted = false;
  const bool started = run.Run([&](CFWUpdaterDlg& controller) {
    geometry = controller.GetFlashGeometry();
    // The device counts as accepted only when the controller holds a current device; geometry is
    // read in either case.
    accepted = controller.GetCurrentDevice() != nullptr;
    if (accepted) result_.Add("device", DeviceJson(FactsOf(controller, location)));
  });
  if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
  // Only a chosen device that did not answer is an error; without a chosen device the listing goes
  // on with the default layout.
  if (choice.device && !accepted) {
    Error("the device at " + location + " did not answer as a VEXO device");
    return Finish(ExitStatus::kNoDevice, &run.Messages());
  }
  Say("Images in " + ShownPath(folder) + " that fit " +
      (accepted ? "the device at " + location : std::string("the default layout")) + " (" +
      LayoutText(geometry) + "):");
  std::vector<JsonObject> images;
  // The entries are read from the run's view after the run, so they reflect the selection it made
  // for this folder and layout.
  for (const ToolFirmwareList::Entry& entry : run.View().Firmware().Entries()) {
    JsonObject json;
    json.Add("entry", entry.text);
    if (entry.path) json.AddPath("file", *entry.path);
    images.push_back(json);
    Tell("  " + entry.text + "  " + (entry.path ? ShownPath(*entry.path) : std::string()));
  }
  // The text output says none, while the JSON keeps an empty images array.
  if (images.empty()) Tell("  none");
  result_.AddPath("folder", folder);
  result_.Add("layout", LayoutText(geometry));
  result_.Add("images", images);
  return Finish(ExitStatus::kDone, &run.Messages());
}

}  // namespace vexo::cli
