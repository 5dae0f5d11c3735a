// list: the attached devices, each as a run of its own finds it.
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
ExitStatus CommandRun::List() {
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

}  // namespace vexo::cli
