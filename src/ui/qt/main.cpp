// vexo-updater: the firmware updater for VEXO audio interfaces, Linux edition.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "app/own_version.h"
#include "app/ui_texts.h"
#include "platform/linux/executable_path_linux.h"
#include "platform/linux/shared_counter_linux.h"
#include "qt_edition.h"

namespace {

// Static initialisation attaches the process to the instance counter before
// any user-interface code runs; the counter is detached at process end.
vexo::LinuxSharedCounter sharedCounter(vexo::DefaultCounterFolders());
const vexo::InstanceCounterAttachment instanceAttachment(sharedCounter);

// --help or --version alone answers on standard output, without a window;
// every other argument is left to Qt, as before.
bool Answered(int argc, char* argv[], int& status) {
  if (argc != 2) return false;
  const char* argument = argv[1];
  std::string text;
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
    text = vexo::kUpdaterUsage;
  } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
    text = vexo::GetVersionStatement("vexo-updater");
  } else {
    return false;
  }
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  status = written ? 0 : 1;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (int status = 0; Answered(argc, argv, status)) return status;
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
