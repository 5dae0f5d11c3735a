// vexo-updater.exe: the firmware updater for VEXO audio interfaces, Windows
// edition, over the maker's driver.
#include <windows.h>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "platform/win32/win32_device_place.h"
#include "platform/win32/win32_driver_port.h"
#include "platform/win32/win32_executable_path.h"
#include "platform/win32/win32_interface_enumerator.h"
#include "platform/win32/win32_shared_counter.h"
#include "ui/win32/win32_edition.h"

namespace {

// Static initialisation attaches the process to the instance counter before
// any user-interface code runs; the counter is detached at process end.
vexo::Win32SharedCounter sharedCounter;
const vexo::InstanceCounterAttachment instanceAttachment(sharedCounter);

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  vexo::InitialiseCommonControls();
  const vexo::Win32ExecutablePath executable;
  vexo::Win32InterfaceEnumerator enumerator;
  vexo::Win32DriverPort driver;
  vexo::Win32Edition edition(module, executable, enumerator, driver, "vexo-updater",
                             vexo::DemoImages::kRefused, &vexo::Win32DeviceSelector);
  vexo::CFWUpdaterApp updater(edition.Ports());
  // Runs the main dialog to its end and answers false: there is no loop of
  // the application's own to enter.
  updater.InitInstance();
  return 0;
}
