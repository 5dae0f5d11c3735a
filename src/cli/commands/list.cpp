// The commands that only look: list, images and info.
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
namespace {

// The line of `list` for a device that was not identified.
std::string StateText(const std::string& state) {
  if (state == "busy") return "busy: another updater holds it, or audio plays through it";
  if (state == "gone") return "gone: unplugged while it was listed";

  return state;
}

}  // namespace

void AddSelectors(JsonObject& json, const PresentDevice& device) {
  if (!device.port.empty()) json.Add("port", device.port);
  if (!device.serial.empty()) json.Add("serial", device.serial);
}

// Each device is looked at by a run of its own, which claims it first: one
// that another updater holds is shown as busy and sent nothing, one that
// lets a request run out of time as not answering.
//
// The status says whether the devices could be listed, not what state
// each is in (its line and its JSON say that): 3 only when no device is
// attached, or the one asked for (--device) is not or has gone.
ExitStatus FwTool::List() {
  const std::vector<PresentDevice> attached = SurveyDevices(platform_.enumerator, platform_.site);
  std::vector<PresentDevice> present = attached;
  if (!options_.devices.empty()) {
    std::erase_if(present,
                  [&](const PresentDevice& d) { return !Names(d, options_.devices.front()); });
    if (present.empty()) {
      Error(NoDeviceText(options_.devices.front()) + "; attached:" + AttachedText(attached));
      return Finish(ExitStatus::kNoDevice, nullptr);
    }
  }
  std::vector<JsonObject> devices;
  ExitStatus status = present.empty() ? ExitStatus::kNoDevice : ExitStatus::kDone;
  if (present.empty()) Error("no VEXO device is attached");
  for (const PresentDevice& device : present) {
    const std::string location = LocationText(device);
    const std::string names = SelectorsText(device);
    std::string fix;
    if (!platform_.site.MayOpen(device.info, fix)) {
      JsonObject json;
      json.Add("location", location);
      AddSelectors(json, device);
      devices.push_back(json.Add("mayOpen", false).Add("fix", fix));
      Tell(names + "  no permission to open it. " + fix);
      continue;
    }
    Choice choice;
    choice.device = device;
    ControllerRun run(platform_, console_, SetupFor(choice));
    DeviceFacts facts{location, false, {}, {}};
    const bool started = run.Run([&](CFWUpdaterDlg& controller) {
      facts = FactsOf(controller, location);
    });
    if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
    const char* state = nullptr;
    if (!facts.accepted || run.Driver().Silent()) {
      facts.accepted = false;
      if (!IsStillPresent(platform_, device)) {
        state = "gone";
        if (!options_.devices.empty()) status = ExitStatus::kNoDevice;
      } else if (run.Driver().ClaimRefused()) {
        state = "busy";
      } else if (run.Driver().Silent()) {
        state = "not answering";
        if (!options_.json) {
          console_.Err("vexo-fwtool: the device does not answer: a request to the device at " +
                       location + " ran out of time. Unplug the device and plug it in again.");
        }
      }
    }
    JsonObject json = DeviceJson(facts);
    AddSelectors(json, device);
    if (state != nullptr) json.Add("state", state);
    devices.push_back(json.Add("mayOpen", true));
    facts.location = names;
    Tell(state == nullptr ? DeviceLine(facts) : names + "  " + StateText(state));
  }
  result_.Add("devices", devices);
  return Finish(status, nullptr);
}

ExitStatus FwTool::Images() {
  std::filesystem::path folder;
  if (options_.argument) {
    folder = std::filesystem::absolute(*options_.argumentPath);
  } else if (const auto program = platform_.executable.Get()) {
    folder = program->parent_path();
  }
  std::error_code error;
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
    const std::unique_ptr<ImageWorkArea> area = ImageWorkArea::Allocate();
    if (area == nullptr) {
      Error("not enough memory to load the images");
      return Finish(ExitStatus::kFailed, nullptr);
    }
    LoadedImage loaded;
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
  setup.program = &program;
  ControllerRun run(platform_, console_, setup);
  const std::string location = choice.device ? LocationText(*choice.device) : std::string();
  FlashGeometry geometry;
  bool accepted = false;
  const bool started = run.Run([&](CFWUpdaterDlg& controller) {
    geometry = controller.GetFlashGeometry();
    accepted = controller.GetCurrentDevice() != nullptr;
    if (accepted) result_.Add("device", DeviceJson(FactsOf(controller, location)));
  });
  if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
  if (choice.device && (!accepted || run.Driver().Silent())) {
    return Finish(Unreachable(run, *choice.device), &run.Messages());
  }
  Say("Images in " + ShownPath(folder) + " that fit " +
      (accepted ? "the device at " + location : std::string("the default layout")) + " (" +
      LayoutText(geometry) + "):");
  return FinishImages(folder, geometry, run.View().Firmware().Entries(), &run.Messages());
}

ExitStatus FwTool::FinishImages(const std::filesystem::path& folder, const FlashGeometry& geometry,
                                const std::vector<ToolFirmwareList::Entry>& entries,
                                const MessageLog* messages) {
  std::vector<JsonObject> images;
  for (const ToolFirmwareList::Entry& entry : entries) {
    JsonObject json;
    json.Add("entry", entry.text);
    if (entry.path) json.AddPath("file", *entry.path);
    images.push_back(json);
    Tell("  " + entry.text + "  " + (entry.path ? ShownPath(*entry.path) : std::string()));
  }
  if (images.empty()) Tell("  none");
  result_.AddPath("folder", folder);
  result_.Add("layout", LayoutText(geometry));
  result_.Add("images", images);
  return Finish(ExitStatus::kDone, messages);
}

namespace {

// The digest of a whole file, read through the file port; empty when it
// cannot be read.
std::string FileSha256(FileAccess& files, const std::filesystem::path& path) {
  const std::unique_ptr<ReadableFile> file = files.OpenRegularFile(path);
  if (!file) return {};
  Sha256 digest;
  std::array<std::uint8_t, 16384> chunk{};
  std::int64_t at = 0;
  for (std::size_t got = 0; (got = file->ReadAt(at, chunk)) != 0;
       at += static_cast<std::int64_t>(got)) {
    digest.Update(std::span(chunk).first(got));
  }
  return at == file->Size() ? digest.FinishHex() : std::string();
}

}  // namespace

// An image file without a device: each layout of the updater's devices is
// tried as the window's catalogue would load the file for it.
ExitStatus FwTool::Info() {
  const std::filesystem::path path = std::filesystem::absolute(*options_.argumentPath);
  if (const auto bad = ImageFileProblem(platform_.files, path, ShownName(*options_.argument),
                                        platform_.openFailure)) {
    Error(*bad);
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  static constexpr FlashGeometry kLayouts[] = {kLargePagedGeometry, kPagedGeometry, kBlockGeometry};
  const auto workArea = ImageWorkArea::Allocate();
  if (!workArea) {
    Error("not enough memory to read " + ShownName(*options_.argument));
    return Finish(ExitStatus::kFailed, nullptr);
  }
  std::vector<JsonObject> fits;
  std::vector<std::string> fitsText;
  std::optional<FirmwareVersion> version;
  std::string sha256;
  std::uint64_t size = 0;
  for (const FlashGeometry& layout : kLayouts) {
    LoadedImage image;
    if (!LoadImageFile(platform_.files, path, layout, *workArea, image, platform_.demoImages,
                       /*digestFile=*/true)) continue;
    if (!version) {
      version = image.version;
      sha256 = image.fileSha256;
      size = image.fileSize;
    }
    fits.push_back(JsonObject()
                       .Add("kind", layout.blockMode ? "block" : "paged")
                       .Add("pageSize", std::int64_t{layout.pageSize})
                       .Add("imageSize", std::int64_t{layout.imageSize}));
    fitsText.push_back(LayoutText(layout));
  }
  if (!version) {
    sha256 = FileSha256(platform_.files, path);
    std::error_code error;
    size = std::filesystem::file_size(path, error);
  }
  result_.AddPath("file", path);
  result_.Add("size", static_cast<std::int64_t>(size));
  if (!sha256.empty()) result_.Add("sha256", sha256);
  result_.Add("layouts", fits);
  if (version) AddVersion(result_, "version", *version);
  Tell("File:      " + ShownPath(path));
  Tell("Size:      " + std::to_string(size) + " bytes");
  if (version) {
    Tell("Firmware:  " + VersionText(*version) + " (variant " +
         ShownName(std::string(1, version->variant)) + ")");
  }
  for (std::size_t i = 0; i < fitsText.size(); ++i) {
    Tell(std::string(i == 0 ? "Fits:      " : "           ") + fitsText[i]);
  }
  if (!sha256.empty()) Tell("SHA-256:   " + sha256);
  if (!version) {
    Error(ShownName(*options_.argument) +
          " is not an image that any VEXO device takes: it fits none of the flash layouts");
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  return Finish(ExitStatus::kDone, nullptr);
}

}  // namespace vexo::cli
