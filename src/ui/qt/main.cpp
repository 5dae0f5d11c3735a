// vexo-updater: the firmware updater for VEXO audio interfaces, Linux edition.
#include <QApplication>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "platform/linux/executable_path_linux.h"
#include "platform/linux/shared_counter_linux.h"
#include "qt_edition.h"

namespace {

// Static initialisation attaches the process to the instance counter before
// any user-interface code runs; the counter is detached at process end.
vexo::LinuxSharedCounter sharedCounter(vexo::DefaultCounterFolders());
const vexo::InstanceCounterAttachment instanceAttachment(sharedCounter);

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Only the controller ends the program, never a closed or hidden window.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setDesktopFileName(QStringLiteral("vexo-updater"));

  const vexo::LinuxExecutablePath executable;
  vexo::QtEdition edition(vexo::QtEditionSettings{.executable = executable});
  vexo::CFWUpdaterApp updater(edition.Ports());
  // Runs the main dialog to its end and answers false: there is no loop of
  // the application's own to enter.
  updater.InitInstance();
  return 0;
}
