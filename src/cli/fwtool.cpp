/*
 * Runs the tool's commands and turns their outcome into an exit status and, under --json, one JSON
 * object. Run records the command name in result_ and dispatches. A device command picks its
 * device with ChooseDevice and runs the controller through Drive. Every path then ends in Finish,
 * which adds any interruption and prints result_ with the gathered errors. Error keeps each text
 * in errors_ even while printing it, so the JSON carries the same errors the terminal would show.
 */
#include "cli/fwtool.h"

#include "app/ui_texts.h"
#include "update/procedure_texts.h"

namespace vexo::cli {
namespace {

// "answer" is added only for yes/no questions, from the answer the prompt recorded.
JsonObject MessageJson(const ShownMessage& message) {
  JsonObject json;
  json.Add("text", message.text);
  json.Add("failure", IsFailureMessage(message.text, message.icon));
  if (message.buttons == MessageButtons::kYesNo) {
    json.Add("answer", message.answer == MessageAnswer::kYes ? "yes" : "no");
  }
  return json;
}

}  // namespace

// Busy texts win over the not-suitable text, which wins over any failure; a log holding both a
// device-in-use text and a failure gives kBusy.
ExitStatus StatusOfMessages(const MessageLog& messages) {
  if (messages.Contains(kSecondInstanceText) || messages.Contains(kDeviceInUseText)) {
    return ExitStatus::kBusy;
  }
  if (messages.Contains(kNotSuitableText)) return ExitStatus::kBadUsage;
  for (const ShownMessage& message : messages.Messages()) {
    if (IsFailureMessage(message.text, message.icon)) return ExitStatus::kFailed;
  }
  return ExitStatus::kDone;
}

JsonObject DeviceJson(const DeviceFacts& facts) {
  JsonObject json;
  json.Add("location", facts.location);
  json.Add("identified", facts.accepted);
  // A device the controller did not accept shows only its location and "identified": false.
  if (!facts.accepted) return json;
  const FlashGeometry& g = facts.geometry;
  json.Add("kind", g.blockMode ? "block" : "paged");
  json.Add("pageSize", std::int64_t{g.pageSize});
  json.Add("imageSize", std::int64_t{g.imageSize});
  json.Add("writeIndex", std::int64_t{g.writeIndex});
  json.Add("verifyIndex", std::int64_t{g.verifyIndex});
  json.Add("readIndex", std::int64_t{g.readIndex});
  json.Add("firmware", VersionText(facts.version));
  return json;
}

// "Identified" means the controller holds a current device.
DeviceFacts FactsOf(const CFWUpdaterDlg& controller, const std::string& location) {
  return DeviceFacts{location, controller.GetCurrentDevice() != nullptr,
                     controller.GetFlashGeometry(), controller.GetDeviceVersion()};
}

FwTool::FwTool(const CliPlatform& platform, const CliOptions& options)
    : platform_(platform), options_(options), console_(platform.out, platform.err) {}

// Help, version and usage errors are answered before a tool is made.
ExitStatus FwTool::Run() {
  result_.Add("command", CommandName(options_.command));
  switch (options_.command) {
    case CommandKind::kList: return List();
    case CommandKind::kImages: return Images();
    case CommandKind::kWrite: return Write();
    case CommandKind::kVerify: return Verify();
    case CommandKind::kBackup: return Backup();
    // Every command kind not listed above goes to Restart.
    default: return Restart();
  }
}

void FwTool::Error(const std::string& text) {
  errors_.push_back(text);
  // Under --json nothing is printed here; the text reaches the output only through "errors" in
  // Finish.
  if (!options_.json) console_.Err("vexo-fwtool: " + text);
}

void FwTool::Say(const std::string& text) {
  if (!options_.json && !options_.quiet) console_.Out(text);
}

void FwTool::Tell(const std::string& text) {
  if (!options_.json) console_.Out(text);
}

// Whatever stopped the run, an interruption is told as such, with what the
// device holds.
ExitStatus FwTool::Finish(ExitStatus status, const MessageLog* messages) {
  // An interruption overrides any status. The flash state comes from the write's traffic when a
  // write recorded it, else the default state.
  if (platform_.interrupted()) {
    const FlashAfterInterruption flash = writeTraffic_ != nullptr
                                             ? FlashStateOf(*writeTraffic_, writeGeometry_)
                                             : FlashAfterInterruption{};
    Error(InterruptionText(flash));
    result_.Add("interrupted", InterruptionJson(flash));
    status = ExitStatus::kInterrupted;
  }
  // In text mode every line was already printed, so only the status is returned.
  if (!options_.json) return status;
  std::vector<JsonObject> shown;
  // Without a log, "messages" is an empty array.
  if (messages != nullptr) {
    for (const ShownMessage& message : messages->Messages()) shown.push_back(MessageJson(message));
  }
  result_.Add("status", static_cast<std::int64_t>(status));
  result_.Add("ok", status == ExitStatus::kDone);
  result_.Add("messages", shown);
  result_.Add("errors", errors_);
  console_.Out(result_.Text());
  return status;
}

std::optional<ExitStatus> FwTool::ChooseDevice(bool required, Choice& choice) {
  const std::vector<PresentDevice> present = SurveyDevices(platform_.enumerator, platform_.site);
  std::string attached;
  for (const PresentDevice& device : present) attached += "\n  " + LocationText(device);
  if (options_.device) {
    for (const PresentDevice& device : present) {
      // With several matches the last one is chosen.
      if (device.location == options_.device) choice.device = device;
    }
    if (!choice.device) {
      Error("no VEXO device at " + FormatLocation(*options_.device) + "; attached:" +
            (present.empty() ? std::string(" none") : attached));
      return ExitStatus::kNoDevice;
    }
  } else if (present.size() > 1) {
    Error("several VEXO devices are attached; choose one with --device BUS:ADDR:" + attached);
    return ExitStatus::kBadUsage;
  } else if (present.size() == 1) {
    choice.device = present.front();
  } else if (required) {
    Error("no VEXO device is attached");
    return ExitStatus::kNoDevice;
  }
  // Every present device except the chosen one is set aside; with no choice, all are.
  for (const PresentDevice& device : present) {
    if (!choice.device || device.info.deviceInstance != choice.device->info.deviceInstance) {
      choice.setAside.push_back(device.info.deviceInstance);
    }
  }
  std::string fix;
  // The site's remedy text is appended to the permission error.
  if (choice.device && !platform_.site.MayOpen(choice.device->info, fix)) {
    Error("no permission to open the device at " + LocationText(*choice.device) + ". " + fix);
    return ExitStatus::kNoPermission;
  }
  return std::nullopt;
}

RunSetup FwTool::SetupFor(const Choice& choice) const {
  // program stays null, so the run uses the tool's own folder unless the caller sets one.
  RunSetup setup;
  setup.setAside = choice.setAside;
  setup.printMessages = !options_.json;
  setup.quiet = options_.quiet;
  return setup;
}

ExitStatus FwTool::Drive(ControllerRun& run, const std::string& location,
                         const std::function<ExitStatus(CFWUpdaterDlg&)>& command) {
  ExitStatus status = ExitStatus::kDone;
  bool accepted = false;
  const bool started = run.Run([&](CFWUpdaterDlg& controller) {
    // The command runs only when the controller accepted a device; otherwise accepted stays false.
    if (controller.GetCurrentDevice() == nullptr) return;
    accepted = true;
    result_.Add("device", DeviceJson(FactsOf(controller, location)));
    status = command(controller);
  });
  const ExitStatus fromMessages = StatusOfMessages(run.Messages());
  // A refused start-up takes its status from the messages, or kBusy when they call for none.
  if (!started) return fromMessages == ExitStatus::kDone ? ExitStatus::kBusy : fromMessages;
  if (!accepted) {
    Error("the device at " + location + " did not answer as a VEXO device");
    return ExitStatus::kNoDevice;
  }
  // A non-done status from the command wins over what the messages say.
  return status != ExitStatus::kDone ? status : fromMessages;
}

}  // namespace vexo::cli
