#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/cli_platform.h"
#include "cli/runs/device_survey.h"
#include "cli/exit_status.h"
#include "cli/output/json_text.h"

namespace vexo::cli {

// write, verify, backup or restart on several devices at once (--all, or
// --device more than once). Each device runs on a thread of its own, with
// ports of its own (CliPlatform::devicePorts), as the one-device command
// runs: the same procedures, checks, messages and time limits, and a fault
// stays with its device. The output tells the devices apart (DeviceBoard),
// and ends with a summary, or one JSON object with a `devices` array.
ExitStatus RunOnSeveral(const CliPlatform& platform, const CliOptions& options);

// What one device's run came to.
struct DeviceOutcome {
  PresentDevice device;
  std::string label;                    // how the output names it: its BUS:ADDR when the run began
  std::optional<std::string> openedAt;  // its BUS:ADDR when its run opened it, if it did
  ExitStatus status = ExitStatus::kDone;
  std::optional<FirmwareVersion> before;
  std::optional<FirmwareVersion> after;
  bool imageDidNotFit = false;  // told and left alone
  bool tried = true;            // false: the command ended before its turn came
  bool upToDate = false;        // write --skip-current: it ran the image's version already
  std::uint64_t ms = 0;
  JsonObject result;  // as the one-device command's JSON result
};

// The status of the whole command: 0 when every device succeeded, else the
// most severe among them (SeverityRank). A device the image does not fit
// counts only when it fits none.
ExitStatus OverallStatus(const std::vector<DeviceOutcome>& outcomes);
// Higher is more severe: interrupted, failed, timed out, no device, busy,
// no permission, bad usage, done. A device's flash at risk comes first; a
// device merely out of reach before one that was never touched.
int SeverityRank(ExitStatus status);
// The summary table: device, port, firmware before and after, result, time.
std::vector<std::string> SummaryLines(const std::vector<DeviceOutcome>& outcomes);

}  // namespace vexo::cli
