#include "app/dlg_unplug.h"
#include "app/fw_updater_dlg.h"
#include "device/interface_enumerator.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"

namespace vexo {
namespace {

// Whether the device node is still there with its driver loaded or started.
bool IsNodeActive(InterfaceEnumerator& enumerator, std::uint32_t deviceInstance) {
  std::uint32_t status = 0;
  return enumerator.GetNodeStatus(deviceInstance, status) &&
         (status & (kNodeDriverLoaded | kNodeStarted)) != 0;
}

}  // namespace

// Has the current device restart and waits until it has gone: at once when
// it accepts, else behind the unplug prompt until it is removed. A node that
// still reports its driver afterwards is polled with a modeless copy of the
// prompt in view; only that copy's messages are dispatched meanwhile.
void CFWUpdaterDlg::WaitForUnplug(const std::string& caption, const std::string& text) {
  DlgUnplug prompt(ports.prompts, this, PromptParent::kMainWindow, caption);
  unplugPrompt = &prompt;
  if (currentDevice == nullptr) {
    unplugPrompt = nullptr;
    return;
  }
  const std::uint32_t deviceInstance = currentDevice->GetDeviceInstance();
  DlgUnplug copy(ports.prompts, this, PromptParent::kMainWindow);
  // Accepted, the removal is reported inside the call and ends the prompt
  // before it is shown; the device object may be gone afterwards.
  if (currentDevice->RestartDevice()) {
    if (currentDevice != nullptr) {
      currentDevice->Close();
      currentDevice->Release();
      currentDevice = nullptr;
    }
  } else {
    prompt.RunWithText(currentDevice, text);
    InterfaceEnumerator& enumerator = ports.listener.enumerator;
    if (IsNodeActive(enumerator, deviceInstance)) {
      copy.CopyTextsFrom(prompt);
      copy.CreateModeless();
      copy.Show();
      do {
        copy.DispatchOwnMessages();
        ports.ui.clock.SleepMs(kNodePollMs);
      } while (IsNodeActive(enumerator, deviceInstance));
    }
  }
  copy.Destroy();
  prompt.Destroy();
  unplugPrompt = nullptr;
}

// Waits behind the plug prompt for a device to be accepted again. The
// arrival handling ends the prompt; a device that is not back within the
// prompt's limit ends the wait without one.
bool CFWUpdaterDlg::WaitForPlug(const std::string& caption, const std::string& text) {
  if (currentDevice != nullptr) return true;
  DlgUnplug prompt(ports.prompts, this, PromptParent::kMainWindow, caption);
  prompt.SetPlugWait();
  plugPrompt = &prompt;
  prompt.RunWithText(nullptr, text);
  const bool deviceBack = currentDevice != nullptr;
  plugPrompt = nullptr;
  return deviceBack;
}

}  // namespace vexo
