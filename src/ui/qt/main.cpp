// vexo-updater: the firmware updater for VEXO audio interfaces, Linux edition.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "app/own_version.h"
#include "app/ui_texts.h"
#include "platform/linux/emulated_devices.h"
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

constexpr char kNoDisplayText[] =
    "vexo-updater: there is no display to show the window on; it runs in a desktop session.\n"
    "vexo-fwtool, beside it, updates devices without one (vexo-fwtool help).\n";

// Qt ends the process when no window system can be reached (no desktop
// session, a display that does not answer): that end is told in the
// program's words, with status 1, instead of Qt's advice and an abort.
QtMessageHandler earlierHandler = nullptr;

void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (earlierHandler != nullptr) earlierHandler(type, context, text);
    return;
  }
  std::fputs(kNoDisplayText, stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (int status = 0; Answered(argc, argv, status)) return status;
  earlierHandler = qInstallMessageHandler(&EndWithoutDisplay);
  QApplication application(argc, argv);
  qInstallMessageHandler(earlierHandler);
  // Only the controller ends the program, never a closed or hidden window.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setDesktopFileName(QStringLiteral("vexo-updater"));

  const vexo::LinuxExecutablePath executable;
  vexo::QtEdition edition(vexo::QtEditionSettings{
      .executable = executable, .demoImages = vexo::DemoImagesFor(&getenv)});
  vexo::CFWUpdaterApp updater(edition.Ports());
  // Runs the main dialog to its end and answers false: there is no loop of
  // the application's own to enter.
  updater.InitInstance();
  return 0;
}
