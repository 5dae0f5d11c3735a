// verify IMAGE: the flash compared with the image; nothing changes.
#include "cli/commands/command_run.h"

namespace vexo::cli {

ExitStatus CommandRun::Verify() { return RunImageCommand(false); }

}  // namespace vexo::cli
