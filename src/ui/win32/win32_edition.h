#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/fw_updater_dlg.h"
#include "platform/win32/registry_marker_store.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_file_access.h"
#include "platform/win32/win32_history_store.h"
#include "platform/win32/win32_listener_host.h"
#include "ui/win32/win32_main_window_view.h"
#include "ui/win32/win32_prompt_window.h"

namespace vexo {

// The Windows edition put together over a device layer: the dialogs from
// the program's resources, the listener's hidden window, the clock, the
// keyboard and the registry. The device layer is the maker's driver with the
// device set-up interface in the updater, the emulator in the demo. The
// instance number comes from the process-wide instance counter, which the
// program attaches before anything here exists.
class Win32Edition {
 public:
  // Where a device of the device layer is plugged in, by its node, as the
  // tool names it (Win32DeviceSelector for the system's devices); unset,
  // the history's records name a device by its interface path alone.
  using SelectorOfNode = std::function<DeviceSelector(std::uint32_t deviceInstance)>;

  // `frontend` names the program in the user's update history; `demoImages`
  // accepts the demo's images, for a device layer of emulated devices only.
  Win32Edition(HINSTANCE module, const ExecutablePath& executable, InterfaceEnumerator& enumerator,
               DriverPort& driver, std::string frontend = "vexo-updater",
               DemoImages demoImages = DemoImages::kRefused, SelectorOfNode selectorOf = {});
  Win32Edition(const Win32Edition&) = delete;
  Win32Edition& operator=(const Win32Edition&) = delete;

  ControllerPorts Ports();
  Win32ListenerHost& ListenerHost() { return host_; }
  Win32Clock& Clock() { return clock_; }

 private:
  const ExecutablePath& executable_;
  InterfaceEnumerator& enumerator_;
  DriverPort& driver_;
  Win32ListenerHost host_;
  Win32MainWindowView view_;
  Win32PromptFactory prompts_;
  Win32Clock clock_;
  Win32KeyState keys_;
  RegistryMarkerStore markers_;
  Win32FileAccess files_;
  std::string frontend_;
  DemoImages demoImages_;
  SelectorOfNode selectorOf_;
  std::optional<Win32HistoryStore> history_;  // none without a local application data folder
};

// Makes the common controls that the main window uses (the progress bar)
// available; call once before the first window.
void InitialiseCommonControls();

}  // namespace vexo
