/*
 * Writes update records through an optional store, reporting only the first failure on standard
 * error, and builds the history ports for a controller run, whose selector looks the device up
 * again on the live list.
 */
#include "cli/runs/tool_history.h"

#include "app/own_version.h"

namespace vexo::cli {

bool ToolHistory::Append(const UpdateRecord& record) {
  if (store_ == nullptr) return false;
  std::string problem;
  if (store_->AppendRecord(record, problem)) return true;
  // exchange lets only one thread see false, so the message goes out at most once for this object,
  // even when several threads fail at once.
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
  InterfaceEnumerator& enumerator = platform.enumerator;
  // The lambda keeps references to the platform's site and enumerator, so both must outlive the
  // ports.
  ports.selectorOf = [&site, &enumerator](const std::string& path, std::uint32_t deviceInstance) {
    // The device as the devices' list has it, with what the list read of
    // its port and serial number, while it is there.
    InterfaceInfo info{path, deviceInstance};
    // A matching listed entry replaces the bare path and instance, so the site reads what the list
    // recorded; with no match, the bare info is used.
    for (InterfaceInfo& listed : enumerator.ListInterfaces(kVexoInterfaceClass)) {
      if (listed.path == path && listed.deviceInstance == deviceInstance) info = std::move(listed);
    }
    const auto location = site.Locate(info);
    return DeviceSelector{.location = location ? FormatLocation(*location) : std::string(),
                          .port = site.PortPath(info),
                          .serial = site.SerialNumber(info)};
  };
  ports.interrupted = platform.interrupted;
  return ports;
}

}  // namespace vexo::cli
