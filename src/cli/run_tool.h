#pragma once

#include <vector>

#include "cli/options/cli_options.h"
#include "cli/cli_platform.h"

namespace vexo::cli {

// The whole tool after its platform is set up, as both mains run it: reads
// the arguments, answers usage errors, help and version (as JSON too), runs
// the command, and makes sure the output reached standard output. Answers
// the exit status.
int RunFwTool(const CliPlatform& platform, const std::vector<CliArgument>& arguments);

}  // namespace vexo::cli
