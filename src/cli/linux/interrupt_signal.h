#pragma once

namespace vexo::cli {

// Ctrl-C (SIGINT), a terminate signal (SIGTERM) and a hang-up (SIGHUP) are
// one thing to the tool: the first of them only raises the flag (the tool
// then stops its work the way an unplug would, tidies up and says what the
// device holds); a second one ends the program at once, as these signals
// normally do. A signal that was ignored when the program started (nohup)
// stays ignored.
void CatchInterrupt();
bool IsInterruptRaised();

}  // namespace vexo::cli
