#pragma once

#include <atomic>

#include "history/update_history.h"
#include "cli/cli_platform.h"
#include "cli/output/console.h"

namespace vexo::cli {

// How long the tool waits for another updater's lock on the history before
// it goes on without the record (or reads the history as it is).
inline constexpr std::uint32_t kHistoryLockWaitMs = 3000;

// The tool's way into the platform's history: a record that cannot be
// written is told once per run of the tool, on standard error, and changes
// nothing else. Safe to use from the threads of several controllers.
class ToolHistory final : public UpdateHistory {
 public:
  ToolHistory(HistoryStore* store, Console& console) : store_(store), console_(console) {}
  bool Append(const UpdateRecord& record) override;

 private:
  HistoryStore* store_;
  Console& console_;
  std::atomic<bool> told_{false};
};

// The history's side of a controller's ports in the tool: records say
// "vexo-fwtool" and its version, the device's location, port path and
// serial number from the platform's device site, and the interruption.
HistoryPorts ToolHistoryPorts(const CliPlatform& platform, UpdateHistory* history);

}  // namespace vexo::cli
