// wait: for a jig that plugs devices in one after another.
#include <algorithm>
#include <map>
#include <set>

#include "cli/commands/command_run.h"

namespace vexo::cli {
namespace {

// A look at the devices at least this often, should a notice be missed.
constexpr std::uint32_t kLookEveryMs = 500;

std::string DevicesText(std::uint32_t count) {
  return std::to_string(count) + (count == 1 ? " VEXO device" : " VEXO devices");
}

}  // namespace

// Each new device is identified by a run of its own, as list does, once
// while it stays: one that is not a VEXO device, does not answer or may not
// be opened is not tried again until it comes back; one that another
// updater holds is tried again at the next look. The last look comes at
// the limit; no request, and no device's identification, outlasts it by
// more than kWaitAnswerGraceMs.
ExitStatus CommandRun::Wait() {
  const std::uint32_t count = options_.waitCount;
  const std::uint64_t limitMs = std::uint64_t{options_.waitSeconds} * 1000;
  const std::uint64_t start = platform_.clock.NowMs();
  const std::uint64_t answersEnd = start + limitMs + kWaitAnswerGraceMs;
  std::map<std::uint32_t, JsonObject> ready;  // identified, by device instance
  std::set<std::uint32_t> passedOver;
  Note("Waiting for " + DevicesText(count) + " (at most " + std::to_string(options_.waitSeconds) +
      " s)");
  for (;;) {
    const std::vector<PresentDevice> present = SurveyDevices(platform_.enumerator, platform_.site);
    const auto isPresent = [&](std::uint32_t instance) {
      return std::any_of(present.begin(), present.end(), [&](const PresentDevice& device) {
        return device.info.deviceInstance == instance;
      });
    };
    std::erase_if(ready, [&](const auto& entry) { return !isPresent(entry.first); });
    std::erase_if(passedOver, [&](std::uint32_t instance) { return !isPresent(instance); });
    for (const PresentDevice& device : present) {
      const std::uint32_t instance = device.info.deviceInstance;
      if (ready.size() >= count || platform_.interrupted() ||
          platform_.clock.NowMs() >= answersEnd) {
        break;
      }
      if (ready.contains(instance) || passedOver.contains(instance)) continue;
      std::string fix;
      if (!platform_.site.MayOpen(device.info, fix)) {
        Error("no permission to open the device at " + LocationText(device) + ". " + fix);
        passedOver.insert(instance);
        continue;
      }
      Choice choice;
      choice.device = device;
      // A device that does not answer keeps the wait no longer than that.
      RunSetup setup = SetupFor(choice);
      setup.endMs = answersEnd;
      ControllerRun run(platform_, console_, setup);
      DeviceFacts facts{LocationText(device), false, {}, {}};
      const bool started =
          run.Run([&](CFWUpdaterDlg& controller) { facts = FactsOf(controller, facts.location); });
      if (!started) return Finish(StatusOfMessages(run.Messages()), &run.Messages());
      if (facts.accepted && !run.Driver().Silent()) {
        JsonObject json = DeviceJson(facts);
        AddSelectors(json, device);
        ready.emplace(instance, json);
        facts.location = SelectorsText(device);
        Tell(DeviceLine(facts));
      } else if (!run.Driver().ClaimRefused()) {
        passedOver.insert(instance);
      }
    }
    const std::uint64_t waited = platform_.clock.NowMs() - start;
    if (ready.size() >= count || platform_.interrupted() || waited >= limitMs) break;
    platform_.notices.WaitForChange(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kLookEveryMs, limitMs - waited)));
  }
  std::vector<JsonObject> devices;
  for (const auto& entry : ready) devices.push_back(entry.second);
  result_.Add("count", std::int64_t{count});
  result_.Add("devices", devices);
  if (ready.size() >= count || platform_.interrupted()) return Finish(ExitStatus::kDone, nullptr);
  Error("waited " + std::to_string(options_.waitSeconds) + " s: " + std::to_string(ready.size()) +
        " of " + DevicesText(count) + " attached and identified");
  return Finish(ExitStatus::kNoDevice, nullptr);
}

}  // namespace vexo::cli
