/*
 * Runs one tool command on several devices. The argument is checked and every selector is resolved
 * against one survey before any device is opened. The one-device CommandRun then runs for each
 * device, on its own thread or in turn, writing to that device's rows of a DeviceBoard. Each run's
 * outcome lands in its own slot of outcomes_; Finish prints a table or one JSON object from them,
 * and OverallStatus picks the worst status by SeverityRank. Marker writes from the device threads
 * share one lock.
 */
#include "cli/runs/multi_run.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/output/device_board.h"
#include "cli/commands/command_run.h"
#include "cli/commands/image_file_reasons.h"
#include "image/text_format.h"

namespace vexo::cli {
namespace {

// The devices' runs write their markers from their threads; the store is
// told one value at a time.
class LockedMarkers final : public MarkerStore {
 public:
  // One mutex per wrapper serializes SetValue for all the device runs; the wrapped store must
  // outlive the wrapper.
  explicit LockedMarkers(MarkerStore& store) : store_(store) {}
  bool SetValue(const std::string& keyPath, const std::string& valueName,
                std::uint32_t value) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return store_.SetValue(keyPath, valueName, value);
  }

 private:
  MarkerStore& store_;
  std::mutex mutex_;
};

const char* ResultWord(const DeviceOutcome& outcome) {
  // A device that was never tried reads "not tried" whatever its status. Done and refused each
  // split by a flag of the outcome, and a status outside the enum gives "?".
  if (!outcome.tried) return "not tried";
  switch (outcome.status) {
    case ExitStatus::kDone:
      return outcome.upToDate ? "up to date" : "done";
    case ExitStatus::kFailed:
      return "failed";
    case ExitStatus::kBadUsage:
      return outcome.imageDidNotFit ? "image does not fit" : "refused";
    case ExitStatus::kNoDevice:
      return "no device";
    case ExitStatus::kBusy:
      return "busy";
    case ExitStatus::kNoPermission:
      return "no permission";
    case ExitStatus::kInterrupted:
      return "interrupted";
    case ExitStatus::kTimedOut:
      return "timed out";
  }
  return "?";
}

std::string ResultText(const DeviceOutcome& outcome) {
  // The word followed by the numeric exit status in parentheses, as in "failed (N)".
  return std::string(ResultWord(outcome)) + " (" +
         std::to_string(static_cast<int>(outcome.status)) + ")";
}

std::string DevicesText(std::size_t count) {
  // A count of 1 gives "1 device"; 0 and anything above 1 take the plural.
  return std::to_string(count) + (count == 1 ? " device" : " devices");
}

std::string Padded(const std::string& text, std::size_t width) {
  // Text longer than width comes back whole, not cut: "ab" padded to 5 gives "ab" and three
  // spaces.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

class SeveralRun {
 public:
  SeveralRun(const CliPlatform& platform, const CliOptions& options)
      : platform_(platform), options_(options), markers_(platform.markers) {}

  ExitStatus Run();

 private:
  std::optional<ExitStatus> CheckArgument();
  std::optional<ExitStatus> ChooseDevices();
  bool MustTakeTurns() const;
  void RunDevice(DeviceBoard& board, std::size_t index);
  void NotTried(DeviceBoard& board, std::size_t index);
  ExitStatus Finish(ExitStatus status);
  void Error(const std::string& text);

  const CliPlatform& platform_;
  const CliOptions& options_;
  LockedMarkers markers_;
  std::vector<DeviceOutcome> outcomes_;
  std::vector<std::string> errors_;
};

void SeveralRun::Error(const std::string& text) {
  errors_.push_back(TerminalLines(text));
  // Errors are kept for the JSON object, and printed to the error stream only in text mode.
  if (!options_.json) platform_.err << VisibleLines("vexo-fwtool: " + text) << '\n';
}

// What is wrong whatever the device is refused before any device is opened.
std::optional<ExitStatus> SeveralRun::CheckArgument() {
  // Write and verify check the image file before any device is opened; a backup given an argument
  // needs an existing folder.
  const bool image =
      options_.command == CommandKind::kWrite || options_.command == CommandKind::kVerify;
  if (image) {
    if (const auto problem =
            ImageFileProblem(platform_.files, *options_.argumentPath, ShownName(*options_.argument),
                             platform_.openFailure)) {
      Error(*problem);
      return ExitStatus::kBadUsage;
    }
  } else if (options_.command == CommandKind::kBackup && options_.argument) {
    std::error_code error;
    // The error_code overload makes a path that cannot be checked count as not a folder, instead
    // of throwing.
    if (!std::filesystem::is_directory(*options_.argumentPath, error)) {
      Error("not a folder: " + ShownName(*options_.argument) +
            "; backups of several devices go into a folder, one file per device");
      return ExitStatus::kBadUsage;
    }
  }
  return std::nullopt;
}

// Every selector must name an attached device: a set with one missing is
// not worked on at all.
std::optional<ExitStatus> SeveralRun::ChooseDevices() {
  // One survey serves every selector. --all takes the devices in survey order; each selector then
  // takes its first match in that order, and a device already chosen (same node and path) is not
  // added twice. A selector with no match returns before outcomes_ is filled, so no table is
  // printed.
  const std::vector<PresentDevice> present = SurveyDevices(platform_.enumerator, platform_.site);
  std::vector<PresentDevice> chosen;
  if (options_.all) {
    chosen = present;
    if (chosen.empty()) {
      Error("no VEXO device is attached");
      return ExitStatus::kNoDevice;
    }
  }
  for (const std::string& selector : options_.devices) {
    const auto named = std::find_if(present.begin(), present.end(),
                                    [&](const PresentDevice& d) { return Names(d, selector); });
    if (named == present.end()) {
      Error(NoDeviceText(selector) + "; attached:" + AttachedText(present));
      return ExitStatus::kNoDevice;
    }
    const bool twice = std::any_of(chosen.begin(), chosen.end(), [&](const PresentDevice& d) {
      return d.info.deviceInstance == named->info.deviceInstance && d.info.path == named->info.path;
    });
    if (!twice) chosen.push_back(*named);
  }
  for (const PresentDevice& device : chosen) {
    DeviceOutcome outcome;
    outcome.device = device;
    outcome.label = LocationText(device);
    outcomes_.push_back(outcome);
  }
  return std::nullopt;
}

// A device that restarts comes back at a new address; only its port (or its
// serial number) tells which of several came back where. Without them, the
// devices that restart take turns: each run is then followed back by its
// node alone, and no other run restarts a device meanwhile.
bool SeveralRun::MustTakeTurns() const {
  // Only write and restart restart a device. A single device with neither port nor serial makes
  // all of them take turns.
  const bool restarts =
      options_.command == CommandKind::kWrite || options_.command == CommandKind::kRestart;
  return restarts && std::any_of(outcomes_.begin(), outcomes_.end(), [](const DeviceOutcome& o) {
           return o.device.port.empty() && o.device.serial.empty();
         });
}

// One device's run: the one-device command, on its own ports and streams,
// chosen by its label.
void SeveralRun::RunDevice(DeviceBoard& board, std::size_t index) {
  DeviceOutcome& outcome = outcomes_[index];
  // A run without per-device ports uses the platform's own driver, enumerator, notices, site and
  // clock.
  const std::unique_ptr<DevicePorts> ports =
      platform_.devicePorts ? platform_.devicePorts(outcome.device.info) : nullptr;
  // The two buffers send this run's output and error lines to the board under this device's index;
  // they live until the run ends.
  DeviceLineBuffer outBuffer(board, index, false);
  DeviceLineBuffer errBuffer(board, index, true);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  // The same clock runs the device's command and times it.
  Clock& clock = ports ? ports->DeviceClock() : platform_.clock;
  // Markers go through the locked wrapper, and drawBar is null unless the board is a terminal.
  const CliPlatform own{
      .driver = ports ? ports->Driver() : platform_.driver,
      .enumerator = ports ? ports->Enumerator() : platform_.enumerator,
      .notices = ports ? ports->Notices() : platform_.notices,
      .site = ports ? ports->Site() : platform_.site,
      .markers = markers_,
      .clock = clock,
      .executable = platform_.executable,
      .files = platform_.files,
      .getInstanceNumber = platform_.getInstanceNumber,
      // Each device's run says why the process was not counted.
      .counterProblem = platform_.counterProblem,
      .interrupted = platform_.interrupted,
      .out = out,
      .err = err,
      .errIsTerminal = board.Terminal(),
      .errColumns = [&board] { return board.DeviceColumns(); },
      .openFailure = platform_.openFailure,
      .drawBar = board.Terminal()
                     ? std::function<void(const std::string&)>(
                           [&board, index](const std::string& line) { board.Show(index, line); })
                     : nullptr,
      .sharedMarker = platform_.sharedMarker,
      .history = platform_.history,
      .wallClockMs = platform_.wallClockMs,
      .demoImages = platform_.demoImages,
  };
  // The device is chosen by the name that stays when it restarts: another
  // updater may restart it before its run opens it, and its old address
  // may then be another device's.
  CliOptions options = options_;
  options.all = false;
  options.devices = {SelectorFor(outcome.device)};
  const bool serialShared =
      std::count_if(outcomes_.begin(), outcomes_.end(), [&](const DeviceOutcome& o) {
        return o.device.serial == outcome.device.serial;
      }) > 1;
  // Falls back to the location label when the device has no port and its serial is shared. The
  // count covers all chosen devices, this one included, so two devices with empty serials and no
  // port both use their labels.
  if (outcome.device.port.empty() && serialShared) options.devices = {outcome.label};
  options.oneOfSeveral = true;
  const std::uint64_t start = clock.NowMs();
  CommandRun tool(own, options);
  outcome.status = tool.Run();
  outcome.ms = clock.NowMs() - start;
  outcome.before = tool.FirmwareBefore();
  outcome.after = tool.FirmwareAfter();
  // For any command but write, a missing after-version is filled from the before-version; a write
  // without one keeps none.
  if (!outcome.after && options.command != CommandKind::kWrite) outcome.after = outcome.before;
  outcome.imageDidNotFit = tool.ImageDidNotFit();
  outcome.openedAt = tool.OpenedAt();
  outcome.upToDate = tool.UpToDate();
  outcome.result = tool.Result();
  if (!outcome.device.port.empty()) outcome.result.Add("port", outcome.device.port);
  if (!outcome.device.serial.empty()) outcome.result.Add("serial", outcome.device.serial);
  outcome.result.Add("ms", static_cast<std::int64_t>(outcome.ms));
  board.Show(index, ResultText(outcome));
}

void SeveralRun::NotTried(DeviceBoard& board, std::size_t index) {
  DeviceOutcome& outcome = outcomes_[index];
  // An untried device counts as interrupted, with zero ms and a result object built here, since
  // CommandRun never runs for it.
  outcome.tried = false;
  outcome.status = ExitStatus::kInterrupted;
  outcome.result.Add("command", CommandName(options_.command));
  outcome.result.Add("device", JsonObject().Add("location", outcome.label));
  outcome.result.Add("tried", false);
  outcome.result.Add("status", static_cast<std::int64_t>(outcome.status));
  outcome.result.Add("ok", false);
  if (!outcome.device.port.empty()) outcome.result.Add("port", outcome.device.port);
  if (!outcome.device.serial.empty()) outcome.result.Add("serial", outcome.device.serial);
  outcome.result.Add("ms", std::int64_t{0});
  board.Show(index, ResultText(outcome));
}

ExitStatus SeveralRun::Run() {
  // Finish runs even on an early refusal. With no outcomes it prints no table, and the JSON still
  // gets an empty devices list.
  if (const auto bad = CheckArgument()) return Finish(*bad);
  if (const auto refused = ChooseDevices()) return Finish(*refused);
  std::vector<std::string> labels;
  for (const DeviceOutcome& outcome : outcomes_) labels.push_back(outcome.label);
  if (!options_.json && !options_.quiet) {
    std::string list;
    for (const std::string& label : labels) list += (list.empty() ? "" : ", ") + label;
    platform_.err << CommandName(options_.command) << " on " << DevicesText(labels.size()) << " "
                  << (MustTakeTurns() ? "one after another" : "at once") << ": " << list << '\n';
    if (MustTakeTurns()) {
      platform_.err << "(where they are plugged in is not known here, so each is followed back "
                       "from its restart before the next starts)\n";
    }
  }
  // The board is live only when the error stream is a terminal and the run is not quiet.
  DeviceBoard board(platform_.out, platform_.err, platform_.errIsTerminal && !options_.quiet,
                    platform_.errColumns, labels, options_.json);
  // Devices run in parallel only when per-device ports exist and no turns are needed; every thread
  // is joined before the board closes.
  if (platform_.devicePorts && !MustTakeTurns()) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes_.size(); ++i) {
      threads.emplace_back([this, &board, i] { RunDevice(board, i); });
    }
    for (std::thread& thread : threads) thread.join();
  } else {
    // Once interrupted, the devices whose turn has not come are left as they are.
    for (std::size_t i = 0; i < outcomes_.size(); ++i) {
      // The first device always runs; each later one is skipped once the interruption is seen.
      if (i > 0 && platform_.interrupted()) {
        NotTried(board, i);
      } else {
        RunDevice(board, i);
      }
    }
  }
  board.Close();
  return Finish(OverallStatus(outcomes_));
}

ExitStatus SeveralRun::Finish(ExitStatus status) {
  if (!options_.json) {
    if (!outcomes_.empty()) {
      for (const std::string& line : SummaryLines(outcomes_)) platform_.out << line << '\n';
    }
    platform_.out.flush();
    return status;
  }
  // The JSON object carries each device's result in outcome order, and an empty messages list.
  std::vector<JsonObject> devices;
  for (const DeviceOutcome& outcome : outcomes_) devices.push_back(outcome.result);
  platform_.out << JsonObject()
                       .Add("command", CommandName(options_.command))
                       .Add("devices", devices)
                       .Add("status", static_cast<std::int64_t>(status))
                       .Add("ok", status == ExitStatus::kDone)
                       .Add("messages", std::vector<JsonObject>())
                       .Add("errors", errors_)
                       .Text()
                << '\n';
  platform_.out.flush();
  return status;
}

std::string VersionOrDash(const std::optional<FirmwareVersion>& version) {
  return version ? VersionText(*version) : std::string("-");
}

}  // namespace

ExitStatus RunOnSeveral(const CliPlatform& platform, const CliOptions& options) {
  return SeveralRun(platform, options).Run();
}

int SeverityRank(ExitStatus status) {
  // A higher rank is worse: interrupted ranks above failed, which ranks above timed out, and done
  // is lowest.
  switch (status) {
    case ExitStatus::kInterrupted:
      return 7;
    case ExitStatus::kFailed:
      return 6;
    case ExitStatus::kTimedOut:
      return 5;
    case ExitStatus::kNoDevice:
      return 4;
    case ExitStatus::kBusy:
      return 3;
    case ExitStatus::kNoPermission:
      return 2;
    case ExitStatus::kBadUsage:
      return 1;
    case ExitStatus::kDone:
      return 0;
  }
  return 0;
}

ExitStatus OverallStatus(const std::vector<DeviceOutcome>& outcomes) {
  // A device whose image did not fit is left out while some other device's image fit: done, done
  // and does-not-fit give kDone. If no image fit, those refusals count. No outcomes at all give
  // kDone.
  const bool someFit = std::any_of(outcomes.begin(), outcomes.end(),
                                   [](const DeviceOutcome& o) { return !o.imageDidNotFit; });
  ExitStatus worst = ExitStatus::kDone;
  for (const DeviceOutcome& outcome : outcomes) {
    if (outcome.imageDidNotFit && someFit) continue;
    if (SeverityRank(outcome.status) > SeverityRank(worst)) worst = outcome.status;
  }
  return worst;
}

std::vector<std::string> SummaryLines(const std::vector<DeviceOutcome>& outcomes) {
  // The PORT column is dropped when no device has a port; its width is still computed but never
  // used.
  const bool ports = std::any_of(outcomes.begin(), outcomes.end(),
                                 [](const DeviceOutcome& o) { return !o.device.port.empty(); });
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"DEVICE", "PORT", "BEFORE", "AFTER", "RESULT", "TIME"});
  for (const DeviceOutcome& outcome : outcomes) {
    // The address the run opened the device at is preferred over the survey's label.
    rows.push_back({outcome.openedAt.value_or(outcome.label),
                    outcome.device.port.empty() ? "-" : ShownName(outcome.device.port),
                    VersionOrDash(outcome.before), VersionOrDash(outcome.after),
                    ResultText(outcome),
                    FormatText("%.1f s", static_cast<double>(outcome.ms) / 1000)});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c == 1 && !ports) continue;
      // Every column but the last is padded to its widest cell plus two spaces.
      line += c + 1 == row.size() ? row[c] : Padded(row[c], widths[c] + 2);
    }
    lines.push_back(line);
  }
  const auto done = std::count_if(outcomes.begin(), outcomes.end(), [](const DeviceOutcome& o) {
    return o.status == ExitStatus::kDone;
  });
  // Gives a line such as "2 of 3 devices done.", counting only kDone outcomes.
  lines.push_back(std::to_string(done) + " of " + DevicesText(outcomes.size()) + " done.");
  return lines;
}

}  // namespace vexo::cli
