/*
 * Wires the edition's members into the controller's ports. The listener host watches the udev
 * monitor's descriptor and drains it through the monitor. The history store exists only when a
 * folder is given or found, and Ports passes null history otherwise.
 */
#include "qt_edition.h"

#include <cstdlib>

#include "app/own_version.h"
#include "device/instance_counter.h"
#include "platform/linux/usb_node_list.h"

namespace vexo {

QtEdition::QtEdition(const QtEditionSettings& settings)
    : executable_(settings.executable),
      host_(monitor_.FileDescriptor(), [this] { return monitor_.DrainChanges(); }),
      driver_(settings.driver),
      prompts_(view_, &host_),
      markers_(settings.markerRoot),
      demoImages_(settings.demoImages) {
  // A folder from the settings wins; otherwise the environment decides, and with neither there is
  // no history.
  const auto folder =
      settings.historyFolder ? settings.historyFolder : LinuxHistoryFolder(&getenv);
  if (folder) history_.emplace(*folder, WindowHistoryLockWait());
}

ControllerPorts QtEdition::Ports() {
  HistoryPorts history = WindowHistoryPorts(history_ ? &*history_ : nullptr, "vexo-updater");
  // The device as the tool names it, so that its history shows window
  // records as its own.
  history.selectorOf = [context = udev_.get()](const std::string& path, std::uint32_t) {
    return UsbDeviceSelector(context, path);
  };
  return ControllerPorts{
      .view = view_,
      .prompts = prompts_,
      .ui = UiServices{clock_, keys_},
      .listener = ListenerPorts{enumerator_, driver_, host_},
      .markers = markers_,
      .executable = executable_,
      .files = files_,
      .getInstanceNumber = [](std::int32_t& value) { return GetInstanceNumber(value); },
      .getOwnVersionText = &GetOwnVersionText,
      .history = history,
      .demoImages = demoImages_,
  };
}

}  // namespace vexo
