/*
 * Connects the command-line tool to the update history: Append writes records through an optional
 * store and reports a failure once, and ToolHistoryPorts fills the history ports with the tool's
 * name, version, clock and device-naming callbacks.
 */
#include "cli/tool_history.h"

#include "app/own_version.h"

namespace vexo::cli {

bool ToolHistory::Append(const UpdateRecord& record) {
  if (store_ == nullptr) return false;
  std::string problem;
  if (store_->AppendRecord(record, problem)) return true;
  // Only the first failed append prints a message; later failures just return false, as does a
  // missing store.
  if (!told_.exchange(true)) {
    console_.Err("vexo-fwtool: the update history could not be written to " + store_->Location() +
                 (problem.empty() ? std::string() : ": " + problem) +
                 "; the procedures went on without it");
  }
  return false;
}

HistoryPorts ToolHistoryPorts(const CliPlatform& platform, UpdateHistory* history) {
  HistoryPorts ports;
  ports.history = history;
  ports.frontend = "vexo-fwtool";
  ports.frontendVersion = GetOwnVersionText();
  ports.wallClockMs = platform.wallClockMs ? platform.wallClockMs : &SystemWallClockMs;
  const DeviceSite& site = platform.site;
  // The lambda holds a reference to the platform's site, so the platform must outlive the returned
  // ports.
  ports.selectorOf = [&site](const std::string& path, std::uint32_t deviceInstance) {
    const InterfaceInfo info{path, deviceInstance};
    const auto location = site.Locate(info);
    return DeviceSelector{.location = location ? FormatLocation(*location) : std::string(),
                          .port = site.PortPath(info),
                          .serial = site.SerialNumber(info)};
  };
  ports.interrupted = platform.interrupted;
  return ports;
}

}  // namespace vexo::cli
