#include "app/dlg_unplug.h"
#include "app/fw_updater_dlg.h"
#include "app/ui_texts.h"
#include "device/interface_enumerator.h"
#include "device/usb_device.h"
#include "image/image_catalogue.h"
#include "image/image_loader.h"

namespace vexo {
namespace {

constexpr std::uint32_t kProgressRangeUpper = 0x100000;

}  // namespace

// The start-up sequence. A refused start-up returns before the registry, the
// catalogue or the device listener is touched.
bool CFWUpdaterDlg::OnInitDialog() {
  MainWindowView& view = ports.view;
  if (!workArea) {
    view.EndDialog(kDialogRefused);
    return false;
  }
  view.SetTitle(kTitleBase);
  view.EnableControl(ControlId::kDownloadButton, false);
  view.ShowControl(ControlId::kDownloadButton, false);
  view.EnableControl(ControlId::kFactoryResetButton, false);
  view.ShowControl(ControlId::kFactoryResetButton, false);
  const std::string version = ports.getOwnVersionText ? ports.getOwnVersionText() : std::string();
  view.SetTitle(view.GetTitle() + " " + version);

  std::int32_t instanceNumber = 0;
  if (ports.getInstanceNumber) ports.getInstanceNumber(instanceNumber);
  if (instanceNumber != 1) {
    view.ShowMessage(kSecondInstanceText, view.GetTitle(), MessageIcon::kWarning,
                     MessageButtons::kOk);
    view.EndDialog(kDialogRefused);
    return false;
  }

  view.SetWindowIcon(WindowIconSize::kLarge);
  view.SetWindowIcon(WindowIconSize::kSmall);
  ScanImageCatalogue(view.GetFirmwareList(), ports.executable, ports.files, flashGeometry,
                     *workArea, loadedImage, ports.demoImages);
  ClearImage(*workArea, loadedImage);
  view.EnableControl(ControlId::kWriteButton, false);
  view.EnableControl(ControlId::kVerifyButton, false);
  view.SetControlText(ControlId::kStatusLine, kDeviceNotDetectedText);
  view.SetProgressRange(0, kProgressRangeUpper);
  view.SetProgressPosition(0);
  view.ApplyStartupLayout();
  if (currentDevice == nullptr) SetUpdaterMarker(1);

  // The first scan runs inside this call: devices already attached are
  // handled by the arrival handling before the window is shown.
  listenerStarted = true;
  StartDeviceListener(ports.listener, &CFWUpdaterDlg::OnDeviceEvent, this, kVexoInterfaceClass);
  OnFirmwareSelChange();
  return true;
}

void CFWUpdaterDlg::ExitUpdater() {
  SetUpdaterMarker(0);
  if (currentDevice != nullptr) {
    const bool recorded = BeginRecord(RecordedProcedure::kRestart);
    DlgUnplug prompt(ports.prompts, this, PromptParent::kNone, kExitPromptCaption);
    unplugPrompt = &prompt;
    // A device that accepts the restart is reported removed inside this
    // call, which ends the prompt before it shows; one that refuses keeps
    // the prompt up until it is unplugged.
    prompt.RunWithDevice(currentDevice);
    // A device that left, by its restart or by hand, has restarted.
    if (recorded) EndRecord(RecordedProcedure::kRestart, currentDevice == nullptr);
    if (currentDevice != nullptr) currentDevice->Release();
    currentDevice = nullptr;
    unplugPrompt = nullptr;
  }
  // Again: the removal handling may have written 1 meanwhile.
  CloseUpdater();
}

void CFWUpdaterDlg::CloseUpdater() {
  if (currentDevice != nullptr) {
    currentDevice->Close();
    currentDevice->Release();
    currentDevice = nullptr;
  }
  StopDeviceListener();
  listenerStarted = false;
  SetUpdaterMarker(0);
  ports.view.EndDialog(kDialogEnded);
}

// Outcome not examined: a missing or read-only key changes nothing else.
void CFWUpdaterDlg::SetUpdaterMarker(std::uint32_t value) {
  ports.markers.SetValue(serviceKeyPath, kUpdaterMarkerName, value);
}

}  // namespace vexo
