#pragma once

namespace vexo::cli {

// Ctrl-C: the first SIGINT only raises the flag (the tool then stops its
// work the way an unplug would and says how to recover); a second one ends
// the program at once, as SIGINT normally does.
void CatchInterrupt();
bool IsInterruptRaised();

}  // namespace vexo::cli
