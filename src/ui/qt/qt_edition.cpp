#include "qt_edition.h"

#include <cstdlib>

#include "app/own_version.h"
#include "device/instance_counter.h"

namespace vexo {

QtEdition::QtEdition(const QtEditionSettings& settings)
    : executable_(settings.executable),
      host_(monitor_.FileDescriptor(), [this] { return monitor_.DrainChanges(); }),
      driver_(settings.driver),
      prompts_(view_, &host_),
      markers_(settings.markerRoot) {
  const auto folder =
      settings.historyFolder ? settings.historyFolder : LinuxHistoryFolder(&getenv);
  if (folder) history_.emplace(*folder, WindowHistoryLockWait());
}

ControllerPorts QtEdition::Ports() {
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
      .history = WindowHistoryPorts(history_ ? &*history_ : nullptr, "vexo-updater"),
  };
}

}  // namespace vexo
