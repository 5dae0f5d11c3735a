#pragma once

#include <filesystem>
#include <optional>

#include "app/fw_updater_dlg.h"
#include "platform/linux/file_history_store.h"
#include "platform/linux/file_marker_store.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/linux_file_access.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/udev_ptr.h"
#include "platform/linux/udev_change_monitor.h"
#include "platform/linux/udev_interface_enumerator.h"
#include "qt_listener_host.h"
#include "qt_main_window_view.h"
#include "qt_prompt_window.h"
#include "qt_ui_services.h"
#include "termination_signals.h"

namespace vexo {

// Where the edition's ports keep their state.
struct QtEditionSettings {
  const ExecutablePath& executable;  // the program's file; its folder holds the images
  std::filesystem::path markerRoot = kSystemMarkerRoot;
  LibusbDriverOptions driver = DefaultLibusbDriverOptions();
  // The folder of the update history; unset: this user's (LinuxHistoryFolder).
  std::optional<std::filesystem::path> historyFolder = std::nullopt;
  // Accepted only where every device is emulated (DemoImagesFor).
  DemoImages demoImages = DemoImages::kRefused;
};

// The Linux desktop edition put together: the Qt window ports, the udev
// notices on the Qt loop, libudev enumeration and the libusb driver, the
// file-backed marker store, and the termination signals as close requests
// to the main window (so that the program ends through its exit sequence). Ports() gives the
// controller all of it; the instance number comes from the process-wide instance counter, which the
// program attaches before anything here exists. Build it after the
// QApplication, on the user-interface thread.
class QtEdition {
 public:
  explicit QtEdition(const QtEditionSettings& settings);
  QtEdition(const QtEdition&) = delete;
  QtEdition& operator=(const QtEdition&) = delete;

  ControllerPorts Ports();
  QtMainWindowView& MainWindow() { return view_; }

 private:
  const ExecutablePath& executable_;
  UdevChangeMonitor monitor_;
  QtListenerHost host_;
  UdevInterfaceEnumerator enumerator_;
  LibusbDriver driver_;
  QtMainWindowView view_;
  TerminationSignals termination_{[this] { view_.RequestClose(); }};
  QtPromptFactory prompts_;
  SteadyClock clock_;
  QtKeyState keys_;
  FileMarkerStore markers_;
  LinuxFileAccess files_;
  std::optional<FileHistoryStore> history_;  // none without a home folder
  DemoImages demoImages_;
  UdevPtr udev_{udev_new()};  // for the names of a recorded device
};

}  // namespace vexo
