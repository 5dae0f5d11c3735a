#include "cli/commands/command_run.h"

#include "app/ui_texts.h"
#include "cli/commands/command_table.h"
#include "cli/runs/device_return.h"
#include "cli/output/failure_offset.h"
#include "device/usb_device.h"
#include "image/display_text.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

std::string SecondsText(std::uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

JsonObject MessageJson(const ShownMessage& message, const FlashGeometry& geometry) {
  JsonObject json;
  json.Add("text", message.text);
  const bool failure = IsFailureMessage(message.text, message.icon);
  json.Add("failure", failure);
  if (failure) {
    if (const auto offset = FailureOffset(message.text, message.progressBytes, geometry.pageSize)) {
      json.Add("offset", static_cast<std::int64_t>(*offset));
    }
  }
  if (message.buttons == MessageButtons::kYesNo) {
    json.Add("answer", message.answer == MessageAnswer::kYes ? "yes" : "no");
  }
  return json;
}

JsonObject VersionJson(const FirmwareVersion& version) {
  const std::string variant =
      version.variant == 0 ? std::string() : std::string(1, version.variant);
  return JsonObject()
      .Add("major", std::int64_t{version.major})
      .Add("minor", std::int64_t{version.minor})
      .Add("patch", std::int64_t{version.patch})
      .Add("variant", WidenNarrowText(variant));
}

JsonObject& AddVersion(JsonObject& json, const std::string& key, const FirmwareVersion& version) {
  return json.Add(key, WidenNarrowText(VersionText(version)))
      .Add(key + "Numbers", VersionJson(version));
}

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
  if (!facts.accepted) return json;
  const FlashGeometry& g = facts.geometry;
  json.Add("kind", g.blockMode ? "block" : "paged");
  json.Add("pageSize", std::int64_t{g.pageSize});
  json.Add("imageSize", std::int64_t{g.imageSize});
  json.Add("writeIndex", std::int64_t{g.writeIndex});
  json.Add("verifyIndex", std::int64_t{g.verifyIndex});
  json.Add("readIndex", std::int64_t{g.readIndex});
  AddVersion(json, "firmware", facts.version);
  return json;
}

DeviceFacts FactsOf(const CFWUpdaterDlg& controller, const std::string& location) {
  return DeviceFacts{location, controller.GetCurrentDevice() != nullptr,
                     controller.GetFlashGeometry(), controller.GetDeviceVersion()};
}

CommandRun::CommandRun(const CliPlatform& platform, const CliOptions& options)
    : platform_(platform),
      options_(options),
      console_(platform.out, platform.err, platform.errColumns),
      history_(platform.history, console_) {
  if (platform.drawBar) console_.DrawBarsWith(platform.drawBar);
}

// Every return goes through Finish, which hands the records on; this only
// keeps records that an unforeseen return left.
CommandRun::~CommandRun() { held_.Release({}); }

// Help, version and usage errors are answered before a run is made.
ExitStatus CommandRun::Run() {
  result_.Add("command", CommandName(options_.command));
  if (const auto refused = CounterRefusal()) return *refused;
  // Help and version never make a run (RunTool answers them).
  const auto run = CommandEntryOf(options_.command).run;
  if (run == nullptr) return Finish(ExitStatus::kBadUsage, nullptr);
  return (this->*run)();
}

// A process that could not be counted among the updaters is refused as
// the window refuses it, but told why instead of the window's words, which
// would send the user looking for another application.
std::optional<ExitStatus> CommandRun::CounterRefusal() {
  // Commands that touch no device run whatever else runs.
  const bool touchesDevice = CommandEntryOf(options_.command).countedAsUpdater;
  if (!touchesDevice || !platform_.counterProblem) return std::nullopt;
  std::int32_t number = 0;
  if (platform_.getInstanceNumber && platform_.getInstanceNumber(number)) return std::nullopt;
  const std::string problem = platform_.counterProblem();
  if (problem.empty()) return std::nullopt;
  Error(problem);
  return Finish(ExitStatus::kBusy, nullptr);
}

// The tool's own texts break lines with "\n", also where they quote the
// window's ("\r\n").
void CommandRun::Error(const std::string& text) {
  errors_.push_back(TerminalLines(text));
  if (!options_.json) console_.Err("vexo-fwtool: " + text);
}

void CommandRun::Say(const std::string& text) {
  if (!options_.json && !options_.quiet) console_.Out(text);
}

void CommandRun::Tell(const std::string& text) {
  if (!options_.json) console_.Out(text);
}

void CommandRun::Note(const std::string& text) {
  if (!options_.json && !options_.quiet) console_.Err(text);
}

// Whatever stopped the run, an interruption is told as such, with what the
// device holds.
ExitStatus CommandRun::Finish(ExitStatus status, const MessageLog* messages) {
  // The start-up's refusal is the window's sentence; the tool says what it
  // means for the command.
  if (messages != nullptr && messages->Contains(kSecondInstanceText)) {
    Error("another updater window or application is running and holds the devices: close it, "
          "then run this command again (images, history and help run beside it)");
  }
  const bool interrupted = platform_.interrupted();
  if (interrupted) {
    FlashAfterInterruption flash = writeTraffic_ != nullptr
                                       ? FlashStateOf(*writeTraffic_, geometry_)
                                       : FlashAfterInterruption{};
    flash.checked = newFirmware_.has_value();
    // A command that touches no device has no flash to tell of.
    const bool touchesDevice = CommandEntryOf(options_.command).tellsFlash;
    if (!toldInterruption_) Error(touchesDevice ? InterruptionText(flash) : std::string("interrupted"));
    result_.Add("interrupted", InterruptionJson(flash));
    status = ExitStatus::kInterrupted;
    // What the flash holds, when the whole image is in it.
    if (flash.state == FlashAfterInterruption::State::kWritten && imageVersion_) {
      firmwareAfter_ = newFirmware_ ? *newFirmware_ : *imageVersion_;
    }
  }
  // The records say what the user was told: the line about the stop.
  ToldEnd end;
  end.interrupted = interrupted;
  end.ranOut = status == ExitStatus::kTimedOut;
  if ((interrupted || end.ranOut) && !errors_.empty()) end.told = errors_.back();
  end.returnWaitMs = returnWaitMs_;
  end.returned = returned_;
  if (!interrupted) end.fileFailure = fileFailure_;
  held_.Release(end);
  // One device among several hands its result to the run of them all.
  if (!options_.json && !options_.oneOfSeveral) return status;
  std::vector<JsonObject> shown;
  if (messages != nullptr) {
    for (const ShownMessage& message : messages->Messages()) {
      // The start-up's refusal is among the errors, in the tool's words.
      if (message.text == kSecondInstanceText) continue;
      shown.push_back(MessageJson(message, geometry_));
    }
  }
  result_.Add("status", static_cast<std::int64_t>(status));
  result_.Add("ok", status == ExitStatus::kDone);
  result_.Add("messages", shown);
  result_.Add("errors", errors_);
  if (!options_.oneOfSeveral) console_.Out(result_.Text());
  return status;
}

std::string AttachedText(const std::vector<PresentDevice>& present) {
  std::string attached;
  for (const PresentDevice& device : present) attached += "\n  " + SelectorsText(device);
  return present.empty() ? std::string(" none") : attached;
}

bool Names(const PresentDevice& device, const std::string& selector) {
  return SelectorMatches(device, selector) || LocationText(device) == selector;
}

std::string SelectorFor(const PresentDevice& device) {
  return !device.port.empty()     ? device.port
         : !device.serial.empty() ? device.serial
                                  : LocationText(device);
}

std::string BackupTag(const PresentDevice& device) {
  std::string tag = !device.port.empty()     ? device.port
                    : !device.serial.empty() ? device.serial
                                             : LocationText(device);
  for (char& c : tag) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
    if (!plain) c = c == ':' ? '-' : '_';
  }
  return tag;
}

std::string NoDeviceText(const std::string& selector) {
  if (const auto location = ParseLocation(selector)) {
    return "no VEXO device at " + FormatLocation(*location);
  }
  return "no VEXO device at port or with serial number \"" + ShownName(selector) + "\"";
}

std::optional<ExitStatus> CommandRun::ChooseDevice(bool required, Choice& choice) {
  const std::vector<PresentDevice> present = SurveyDevices(platform_.enumerator, platform_.site);
  const std::string attached = AttachedText(present);
  if (!options_.devices.empty()) {
    const std::string& selector = options_.devices.front();
    std::size_t matches = 0;
    for (const PresentDevice& device : present) {
      if (Names(device, selector) && matches++ == 0) choice.device = device;
    }
    if (!choice.device) {
      Error(NoDeviceText(selector) + "; attached:" + attached);
      return ExitStatus::kNoDevice;
    }
    // Only a serial number names more than one device of one survey.
    if (matches > 1 && choice.device->serial == selector) {
      Error("several VEXO devices have the serial number \"" + ShownName(selector) +
            "\"; choose one by BUS:ADDR or port path:" + attached);
      return ExitStatus::kBadUsage;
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
  std::string fix;
  if (choice.device && !platform_.site.MayOpen(choice.device->info, fix)) {
    Error("no permission to open the device at " + LocationText(*choice.device) + ". " + fix);
    return ExitStatus::kNoPermission;
  }
  return std::nullopt;
}

std::string CommandRun::Where(const PresentDevice& chosen) const {
  return openedAt_ ? *openedAt_ : LocationText(chosen);
}

RunSetup CommandRun::SetupFor(const Choice& choice) const {
  RunSetup setup;
  setup.chosen = choice.device;
  setup.printMessages = !options_.json;
  setup.quiet = options_.quiet;
  setup.verbose = options_.verbose;
  // A look shares the device with other looks; a procedure waits out every
  // look at its device, so that a monitoring list never makes it fail, and
  // says busy at once when another procedure holds it. Where the driver
  // cannot tell looks from procedures, a write waits out a brief claim.
  setup.look = options_.command == CommandKind::kList || options_.command == CommandKind::kWait;
  setup.claimPatienceMs = options_.command == CommandKind::kWrite ? kClaimPatienceMs : 0;
  if (platform_.history != nullptr) setup.history = &held_;
  return setup;
}

ExitStatus CommandRun::Drive(ControllerRun& run, const PresentDevice& device,
                         const std::function<ExitStatus(CFWUpdaterDlg&)>& command) {
  ExitStatus status = ExitStatus::kDone;
  bool accepted = false;
  // A record that ends once the run was stopped tells the stop (Finish).
  held_.WatchStop([this, &run] { return platform_.interrupted() || run.WaitRanOut(); });
  const bool started = run.Run([&](CFWUpdaterDlg& controller) {
    if (controller.GetCurrentDevice() == nullptr || run.Driver().Silent()) return;
    accepted = true;
    // The device as it was opened: it may have restarted since the survey
    // and be followed by its port to a new address.
    const USBDevice& current = *controller.GetCurrentDevice();
    opened_ = device;
    opened_->info = {current.GetInterfacePath(), current.GetDeviceInstance()};
    opened_->location = platform_.site.Locate(opened_->info);
    openedAt_ = LocationText(*opened_);
    geometry_ = controller.GetFlashGeometry();
    firmware_ = controller.GetDeviceVersion();
    deviceJson_ = DeviceJson(FactsOf(controller, *openedAt_));
    result_.Add("device", deviceJson_);
    status = command(controller);
  });
  const ExitStatus fromMessages = StatusOfMessages(run.Messages());
  if (!started) return fromMessages == ExitStatus::kDone ? ExitStatus::kBusy : fromMessages;
  if (!accepted) return Unreachable(run, device);
  return status != ExitStatus::kDone ? status : fromMessages;
}

// A device that has gone is told as such first: a node that vanished also
// refuses the claim and fails every request.
ExitStatus CommandRun::Unreachable(const ControllerRun& run, const PresentDevice& device) {
  // Once the user has interrupted, the tool's own stop refused the requests
  // and the claim: Finish tells the interruption alone.
  if (platform_.interrupted()) return ExitStatus::kInterrupted;
  const std::string location = LocationText(device);
  if (!run.AnotherDeviceOpened().empty()) {
    Error("the device asked for (" + SelectorsText(device) +
          ") was not there when it was opened: another device was found in its place (" +
          run.AnotherDeviceOpened() +
          "), and nothing was sent to either. Run the command again to find it where it is now.");
    return ExitStatus::kNoDevice;
  }
  if (!IsStillPresent(platform_, device)) {
    Error("the device at " + location + " has gone (unplugged, or restarted by something else)");
    return ExitStatus::kNoDevice;
  }
  if (run.Driver().ClaimRefused()) {
    Error("the device at " + location +
          " is busy: another updater holds it, or audio plays through it. " + kDeviceInUseText);
    return ExitStatus::kBusy;
  }
  if (run.Driver().Silent()) {
    Error("the device does not answer: a request to the device at " + location +
          " ran out of time. Unplug the device and plug it in again.");
    return ExitStatus::kNoDevice;
  }
  Error("the device at " + location + " did not answer as a VEXO device");
  return ExitStatus::kNoDevice;
}

ExitStatus CommandRun::AwaitReturn(const Choice& choice, std::uint32_t restartedInstance,
                               const std::string& done, bool byHand) {
  const std::uint32_t limitMs = byHand ? kPromptWaitLimitMs : kReturnWaitLimitMs;
  if (byHand) {
    console_.Err("Plug the device in again now. (waiting at most " +
                 std::to_string(limitMs / 1000) + " s)");
  } else if (!options_.quiet) {
    console_.Err("Waiting at most " + std::to_string(limitMs / 1000) +
                 " s for the device to come back.");
  }
  PresentDevice left = opened_ ? *opened_ : *choice.device;
  left.info.deviceInstance = restartedInstance;
  held_.HandOnAllButTheRestart();
  const std::uint64_t start = platform_.clock.NowMs();
  const auto back = WaitForReturn(platform_, left, limitMs);
  returnWaitMs_ = platform_.clock.NowMs() - start;
  returned_ = back.has_value();
  if (back) {
    const std::string now = LocationText(*back);
    result_.Add("newLocation", now);
    // A script that goes on with the device needs its new address.
    if (options_.quiet && now != Where(*choice.device)) {
      Tell("The device is back at " + now + ".");
    } else {
      Say("The device is back at " + now + ".");
    }
    return ExitStatus::kDone;
  }
  if (platform_.interrupted()) {
    // A write's interruption is told with what its requests did (Finish).
    if (writeTraffic_ == nullptr) {
      Error("interrupted: " + done + "; the tool did not wait for the device to come back.");
      toldInterruption_ = true;
    }
    return ExitStatus::kInterrupted;
  }
  if (byHand) {
    Error(done + ", but it was not plugged in again within " + std::to_string(limitMs / 1000) +
          " s. Plug it in: it then runs the new firmware.");
  } else {
    Error(done + ", but the device is not back after " + std::to_string(limitMs / 1000) +
          " s. Unplug it and plug it in again if it does not show up (vexo-fwtool list).");
  }
  return ExitStatus::kTimedOut;
}

}  // namespace vexo::cli
