/*
 * Gathers the Windows edition's platform pieces and hands them out. The constructor stores what it
 * is given and opens the window history when a history folder exists. Ports packs the members, the
 * history ports and small lambdas into one ControllerPorts. InitialiseCommonControls registers the
 * progress bar and standard control classes.
 */
#include "ui/win32/win32_edition.h"

#include <commctrl.h>

#include "device/instance_counter.h"
#include "platform/win32/win32_executable_path.h"

namespace vexo {

Win32Edition::Win32Edition(HINSTANCE module, const ExecutablePath& executable,
                           InterfaceEnumerator& enumerator, DriverPort& driver,
                           std::string frontend, DemoImages demoImages,
                           SelectorOfNode selectorOf)
    : executable_(executable),
      enumerator_(enumerator),
      driver_(driver),
      view_(module),
      prompts_(module, view_),
      frontend_(std::move(frontend)),
      demoImages_(demoImages),
      selectorOf_(std::move(selectorOf)) {
  // With no history folder, history_ stays empty and Ports passes a null history pointer.
  if (const auto folder = Win32HistoryFolder()) history_.emplace(*folder, WindowHistoryLockWait());
}

ControllerPorts Win32Edition::Ports() {
  HistoryPorts history = WindowHistoryPorts(history_ ? &*history_ : nullptr, frontend_);
  // The device as the tool names it, so that its history shows window
  // records as its own.
  if (selectorOf_) {
    // The lambda holds its own copy of the selector. It ignores the text argument and passes only
    // the node on.
    history.selectorOf = [selectorOf = selectorOf_](const std::string&, std::uint32_t node) {
      return selectorOf(node);
    };
  }
  // The instance number and version text are served by lambdas that call the free functions.
  return ControllerPorts{
      .view = view_,
      .prompts = prompts_,
      .ui = UiServices{clock_, keys_},
      .listener = ListenerPorts{enumerator_, driver_, host_},
      .markers = markers_,
      .executable = executable_,
      .files = files_,
      .getInstanceNumber = [](std::int32_t& value) { return GetInstanceNumber(value); },
      .getOwnVersionText = [] { return GetFileVersionText(); },
      .history = history,
      .demoImages = demoImages_,
  };
}

void InitialiseCommonControls() {
  // InitCommonControlsEx requires the structure's size as its first field.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

}  // namespace vexo
