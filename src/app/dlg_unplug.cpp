#include "app/dlg_unplug.h"

#include "app/fw_updater_dlg.h"
#include "device/usb_device.h"

namespace vexo {

DlgUnplug::DlgUnplug(PromptFactory& factory, const CFWUpdaterDlg* promptOwner, PromptParent parent,
                     const std::string& promptCaption)
    : caption(promptCaption), owner(promptOwner) {
  window = factory.CreatePromptWindow(*this, parent);
}

// A prompt ended before it was shown never had a window to release its
// device on destruction; the reference goes here then.
DlgUnplug::~DlgUnplug() {
  window->Destroy();
  ReleaseHeldDevice();
}

void DlgUnplug::RunWithDevice(USBDevice* device) {
  if (device == nullptr) return;
  // The prompt's own reference keeps the object valid when the restart's
  // removal report makes the listener and the controller drop theirs.
  device->AddRef();
  device->RestartDevice();
  if (!ended) window->RunModal();
  device->Close();
  device->Release();
}

void DlgUnplug::RunWithText(USBDevice* device, const std::string& text) {
  message = text;
  if (heldDevice == nullptr) {
    heldDevice = device;
    if (heldDevice != nullptr) heldDevice->AddRef();
  }
  if (!ended) window->RunModal();
}

void DlgUnplug::EndPrompt() {
  ended = true;
  window->EndRun(0);
}

void DlgUnplug::CopyTextsFrom(const DlgUnplug& other) {
  caption = other.caption;
  message = other.message;
}

void DlgUnplug::OnInitDialog() {
  if (!caption.empty()) window->SetCaption(caption);
  if (!message.empty()) window->SetText(message);
  restartTimer = window->StartTimer(kRestartTimerId, kPromptTimerPeriodMs) ? kRestartTimerId : 0;
  watchTimer = 0;
  limitTimer = 0;
  if (plugWait && window->StartTimer(kPlugLimitTimerId, kPlugWaitLimitMs)) {
    limitTimer = kPlugLimitTimerId;
  }
}

void DlgUnplug::OnTimer(unsigned timerId) {
  if (timerId != 0 && timerId == restartTimer) {
    window->StopTimer(restartTimer);
    restartTimer = 0;
    if (heldDevice != nullptr) {
      // Accepted, the restart reports the removal before it returns; the
      // held reference keeps the object valid until it is dropped here.
      heldDevice->RestartDevice();
      ReleaseHeldDevice();
    }
    watchTimer = window->StartTimer(kWatchTimerId, kPromptTimerPeriodMs) ? kWatchTimerId : 0;
  }
  if (timerId != 0 && timerId == watchTimer) {
    if (owner == nullptr) {
      window->StopTimer(watchTimer);
      watchTimer = 0;
    } else if (owner->GetCurrentDevice() == nullptr && !plugWait) {
      window->StopTimer(watchTimer);
      watchTimer = 0;
      window->EndRun(0);
    }
  }
  if (timerId != 0 && timerId == limitTimer) {
    // The device is not back in time; the waiting operation finds no
    // current device when the run has ended.
    window->StopTimer(limitTimer);
    limitTimer = 0;
    window->EndRun(0);
  }
}

// The prompt stays open; only the held device is let go.
void DlgUnplug::OnCloseRequest() { ReleaseHeldDevice(); }

void DlgUnplug::OnDestroyWindow() {
  ReleaseHeldDevice();
  restartTimer = 0;
  watchTimer = 0;
  limitTimer = 0;
}

void DlgUnplug::ReleaseHeldDevice() {
  if (heldDevice == nullptr) return;
  USBDevice* device = heldDevice;
  heldDevice = nullptr;
  device->Release();
}

}  // namespace vexo
