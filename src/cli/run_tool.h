#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/options/cli_options.h"

namespace vexo {
class ProcessLock;
class ProcessRoll;
class ToolRosterAttachment;
}  // namespace vexo

namespace vexo::cli {

// The whole tool once its platform is set up: reads the arguments, answers
// usage errors, help and version (as JSON too), runs the command, and makes
// sure the output reached standard output. Answers the exit status.
int RunTool(const CliPlatform& platform, const std::vector<CliArgument>& arguments);

// What an edition's program makes for the tool process, each edition in its
// own way; RunTool puts the platform together from it the same way on every
// system.
struct ToolEdition {
  // The ports of the process's own run, and those each device's run makes
  // when several run at once (CliPlatform::devicePorts).
  DevicePorts& own;
  std::function<std::unique_ptr<DevicePorts>(const InterfaceInfo& device)> devicePorts;
  // The running marker, shared by the tool processes on the roll of those
  // that marked it, under the tools' lock.
  struct Marking {
    MarkerStore& markers;
    ProcessRoll& tools;
    ProcessLock& lock;
  } marking;
  const ExecutablePath& executable;
  FileAccess& files;
  HistoryStore* history = nullptr;
  // The process's place in the instance counter, taken as the window takes
  // its own, and on the tools' roll.
  const ToolRosterAttachment& instance;
  // As CliPlatform has them.
  std::function<std::string()> counterProblem = {};
  std::function<bool()> interrupted;
  std::function<std::string(const std::filesystem::path&)> openFailure = {};
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  bool outIsTerminal = false;
  std::function<int()> errColumns = {};
  std::function<std::string()> outFailure = {};
  DemoImages demoImages = DemoImages::kRefused;
};

// The tool on an edition's ports: what both mains call.
int RunTool(const ToolEdition& edition, const std::vector<CliArgument>& arguments);

}  // namespace vexo::cli
