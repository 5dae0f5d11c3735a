#include "cli/run_tool.h"

#include <optional>

#include "app/own_version.h"
#include "cli/output/console.h"
#include "cli/commands/command_run.h"
#include "cli/output/json_text.h"
#include "cli/runs/multi_run.h"
#include "cli/runs/shared_marker.h"

namespace vexo::cli {
namespace {

ExitStatus UsageError(const CliPlatform& platform, const CliOptions& options,
                      const std::string& error) {
  if (options.json) {
    platform.out << JsonObject()
                        .Add("command", "usage")
                        .Add("status", static_cast<std::int64_t>(ExitStatus::kBadUsage))
                        .Add("ok", false)
                        .Add("messages", std::vector<JsonObject>())
                        .Add("errors", std::vector<std::string>{error})
                        .Text()
                 << '\n';
  } else {
    platform.err << VisibleLines("vexo-fwtool: " + error) << "\nTry `vexo-fwtool help`.\n";
  }
  return ExitStatus::kBadUsage;
}

ExitStatus Help(const CliPlatform& platform, const CliOptions& options) {
  const std::string text = options.helpTopic ? CommandHelpText(*options.helpTopic) : UsageText();
  if (!options.json) {
    platform.out << text;
    return ExitStatus::kDone;
  }
  JsonObject json;
  json.Add("command", "help");
  if (options.helpTopic) json.Add("topic", CommandName(*options.helpTopic));
  platform.out << json.Add("usage", text).Add("status", std::int64_t{0}).Add("ok", true).Text()
               << '\n';
  return ExitStatus::kDone;
}

ExitStatus Version(const CliPlatform& platform, const CliOptions& options) {
  if (!options.json) {
    platform.out << GetVersionStatement("vexo-fwtool");
  } else {
    platform.out << JsonObject()
                        .Add("command", "version")
                        .Add("version", GetOwnVersionText())
                        .Add("commit", GetOwnCommitText())
                        .Add("status", std::int64_t{0})
                        .Add("ok", true)
                        .Text()
                 << '\n';
  }
  return ExitStatus::kDone;
}

ExitStatus Dispatch(const CliPlatform& platform, const std::vector<CliArgument>& arguments) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(arguments, options, error)) return UsageError(platform, options, error);
  switch (options.command) {
    case CommandKind::kHelp:
      return Help(platform, options);
    case CommandKind::kVersion:
      return Version(platform, options);
    default: {
      // The command is one updater for the running marker, from before its
      // first controller run to after its last, however many runs it makes
      // (a run per device, or devices taking turns) and however they meet.
      std::optional<SharedMarker::Hold> command;
      if (platform.sharedMarker != nullptr) command.emplace(*platform.sharedMarker).Begin();
      if (RunsOnSeveral(options)) return RunOnSeveral(platform, options);
      return FwTool(platform, options).Run();
    }
  }
}

}  // namespace

int RunFwTool(const CliPlatform& platform, const std::vector<CliArgument>& arguments) {
  ExitStatus status = Dispatch(platform, arguments);
  platform.out.flush();
  if (!platform.out) {
    const std::string why = platform.outFailure ? platform.outFailure() : std::string();
    platform.err << "vexo-fwtool: the output could not be written to standard output"
                 << (why.empty() ? std::string() : ": " + why) << '\n';
    if (status == ExitStatus::kDone) status = ExitStatus::kFailed;
  }
  return static_cast<int>(status);
}

}  // namespace vexo::cli
