#pragma once

#include "app/fw_updater_dlg.h"

namespace vexo {

// The application object: builds the main dialog and runs it modally; when
// the dialog ends, the application ends. The edition constructs it during
// static initialisation, after the process has attached to the instance
// counter, and calls InitInstance once.
class CFWUpdaterApp {
 public:
  explicit CFWUpdaterApp(const ControllerPorts& ports) : ports_(ports) {}

  // Runs the controller modally (its result is not used) and answers false,
  // so the platform ends the application instead of entering a loop of its own.
  bool InitInstance();

 private:
  ControllerPorts ports_;
};

}  // namespace vexo
