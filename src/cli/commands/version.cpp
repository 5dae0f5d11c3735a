// --version: the tool's version and commit, as text or JSON.
#include "app/own_version.h"
#include "cli/commands/command_table.h"
#include "cli/output/json_text.h"

namespace vexo::cli {

// Text mode prints the version statement unchanged. JSON mode writes one object with status 0 and
// ok true, followed by a newline. Both modes return kDone.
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

}  // namespace vexo::cli
