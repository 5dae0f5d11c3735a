/*
 * Runs the tool end to end. It parses the arguments and reports usage errors as JSON or text. It
 * then dispatches either to a command's direct answer or to a controller run on one or several
 * devices. Afterwards it checks standard output and turns a write failure into a failed status.
 * The edition overload builds a CliPlatform from an edition's ports, with a SharedMarker on its
 * own stack for the whole call, and passes it on.
 */
#include "cli/run_tool.h"

#include <optional>

#include "cli/commands/command_run.h"
#include "cli/commands/command_table.h"
#include "cli/output/console.h"
#include "cli/output/json_text.h"
#include "cli/runs/multi_run.h"
#include "cli/runs/shared_marker.h"
#include "device/tool_roster.h"

namespace vexo::cli {
namespace {

ExitStatus UsageError(const CliPlatform& platform, const CliOptions& options,
                      const std::string& error) {
  // In JSON mode even a usage error is answered on standard output, as a full result object
  // holding empty messages and the single error.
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

ExitStatus Dispatch(const CliPlatform& platform, const std::vector<CliArgument>& arguments) {
  CliOptions options;
  std::string error;
  // Options may be only partly filled when parsing fails; their json flag still chooses the error
  // format.
  if (!ParseCliOptions(arguments, options, error)) return UsageError(platform, options, error);
  const CommandEntry& entry = CommandEntryOf(options.command);
  // Entries with an answer function return here, without taking the shared marker or starting any
  // run.
  if (entry.answer != nullptr) return entry.answer(platform, options);
  // The command is one updater for the running marker, from before its
  // first controller run to after its last, however many runs it makes
  // (a run per device, or devices taking turns) and however they meet.
  std::optional<SharedMarker::Hold> command;
  // The Hold lives in this frame, so it stays in place until Dispatch returns, after every run of
  // the command, whether one device or several.
  if (platform.sharedMarker != nullptr) command.emplace(*platform.sharedMarker).Begin();
  if (RunsOnSeveral(options)) return RunOnSeveral(platform, options);
  return CommandRun(platform, options).Run();
}

}  // namespace

int RunTool(const CliPlatform& platform, const std::vector<CliArgument>& arguments) {
  ExitStatus status = Dispatch(platform, arguments);
  // Flushing first makes buffered write failures show in the stream state checked next.
  platform.out.flush();
  if (!platform.out) {
    const std::string why = platform.outFailure ? platform.outFailure() : std::string();
    platform.err << "vexo-fwtool: the output could not be written to standard output"
                 << (why.empty() ? std::string() : ": " + why) << '\n';
    // Only a successful status is turned into a failure; other exit statuses are kept as they are.
    if (status == ExitStatus::kDone) status = ExitStatus::kFailed;
  }
  return static_cast<int>(status);
}

int RunTool(const ToolEdition& edition, const std::vector<CliArgument>& arguments) {
  // The platform stores this local's address, so the platform and everything given it must not be
  // used after this call returns.
  SharedMarker sharedMarker(edition.marking.markers, edition.marking.tools, edition.marking.lock);
  const CliPlatform platform{
      .driver = edition.own.Driver(),
      .enumerator = edition.own.Enumerator(),
      .notices = edition.own.Notices(),
      .site = edition.own.Site(),
      .markers = edition.marking.markers,
      .clock = edition.own.DeviceClock(),
      .executable = edition.executable,
      .files = edition.files,
      .getInstanceNumber =
          [&edition](std::int32_t& value) { return edition.instance.GetInstanceNumber(value); },
      .counterProblem = edition.counterProblem,
      .interrupted = edition.interrupted,
      .out = edition.out,
      .err = edition.err,
      .errIsTerminal = edition.errIsTerminal,
      .outIsTerminal = edition.outIsTerminal,
      .errColumns = edition.errColumns,
      .openFailure = edition.openFailure,
      .outFailure = edition.outFailure,
      .devicePorts = edition.devicePorts,
      .sharedMarker = &sharedMarker,
      .history = edition.history,
      .demoImages = edition.demoImages,
  };
  return RunTool(platform, arguments);
}

}  // namespace vexo::cli
