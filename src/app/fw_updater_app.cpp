/*
 * Builds the controller dialog on the stack and runs it modally as the application's only work.
 */
#include "app/fw_updater_app.h"

namespace vexo {

bool CFWUpdaterApp::InitInstance() {
  // The dialog is destroyed when this returns, which stops its listener if still running.
  CFWUpdaterDlg dialog(ports_);
  dialog.RunModal();
  return false;
}

}  // namespace vexo
