// help [COMMAND], COMMAND --help: the usage, or one command's, as text or JSON.
#include "cli/commands/command_table.h"
#include "cli/output/json_text.h"

namespace vexo::cli {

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

}  // namespace vexo::cli
