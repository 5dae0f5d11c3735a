#include "app/fw_updater_dlg.h"

#include <filesystem>
#include <optional>

#include "app/ui_texts.h"
#include "device/usb_device.h"
#include "image/image_loader.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"

namespace vexo {

CFWUpdaterDlg::CFWUpdaterDlg(const ControllerPorts& controllerPorts)
    : ports(controllerPorts),
      recorder(
          ports.history, [&clock = ports.ui.clock] { return clock.NowMs(); },
          ports.getOwnVersionText) {
  workArea = ports.allocateWorkArea ? ports.allocateWorkArea() : nullptr;
  serviceKeyPath = FormatText("%s", kServiceKeyPath);
  deviceVersion = {};
  currentDevice = nullptr;
  IdentifyDevice();  // no device yet: sets the default geometry
  writeBusy = false;
  unplugPrompt = nullptr;
  plugPrompt = nullptr;
}

// The dialog normally ends through ExitUpdater, which has stopped the listener
// and dropped the device; this only keeps an abnormal end from leaving the
// listener calling a controller that is gone.
CFWUpdaterDlg::~CFWUpdaterDlg() {
  if (listenerStarted) StopDeviceListener();
  if (currentDevice != nullptr) {
    currentDevice->Close();
    currentDevice->Release();
    currentDevice = nullptr;
  }
}

void CFWUpdaterDlg::OnButtonClicked(ControlId id) {
  switch (id) {
    case ControlId::kExitButton:
      OnExitButton();
      break;
    case ControlId::kDownloadButton:
      OnDownload();
      break;
    case ControlId::kFactoryResetButton:
      OnFactoryReset();
      break;
    case ControlId::kWriteButton:
      OnWriteFirmware();
      break;
    case ControlId::kVerifyButton:
      OnVerifyFirmware();
      break;
    default:
      break;
  }
}

void CFWUpdaterDlg::OnSelectionChange(ControlId id) {
  if (id == ControlId::kFirmwareList) OnFirmwareSelChange();
}

// The edition's default handling of the command follows; it never ends the
// dialog, so only ExitUpdater does.
void CFWUpdaterDlg::OnSysCommand(std::uint32_t command) {
  if (command == kSysCommandClose) ExitUpdater();
}

void CFWUpdaterDlg::OnExitButton() { ExitUpdater(); }

void CFWUpdaterDlg::OnDownload() {
  const bool recorded = BeginRecord(RecordedProcedure::kBackup);
  DownloadFirmware();
  // The download tells its outcome only by its message.
  const bool saved = recorder.LastMessage() == kDownloadSuccessText;
  if (recorded) EndRecord(RecordedProcedure::kBackup, saved);
}

void CFWUpdaterDlg::OnFactoryReset() {}

// writeBusy keeps a second write from starting inside a nested loop of the first.
void CFWUpdaterDlg::OnWriteFirmware() {
  if (writeBusy) return;
  writeBusy = true;
  writeRecordOpen = BeginRecord(RecordedProcedure::kWrite);
  const bool success = WriteFirmware();
  EndWriteRecord(success);
  writeBusy = false;
}

void CFWUpdaterDlg::OnVerifyFirmware() {
  workArea->CopyImageToReference();
  const bool recorded = BeginRecord(RecordedProcedure::kVerify);
  const bool success = VerifyFirmware(false);
  if (recorded) EndRecord(RecordedProcedure::kVerify, success);
}

void CFWUpdaterDlg::OnFirmwareSelChange() {
  ClearImage(*workArea, loadedImage);
  FirmwareList& list = ports.view.GetFirmwareList();
  const int selected = list.SelectedIndex();
  bool loaded = false;
  if (selected >= 0) {
    const std::optional<std::filesystem::path> path = list.EntryPath(selected);
    loaded = path && LoadImageFile(ports.files, *path, flashGeometry, *workArea, loadedImage,
                                   ports.demoImages, /*digestFile=*/true);
  }
  ports.view.SetControlText(ControlId::kWriteButton, loaded ? kWriteButtonText : kNoFirmwareText);
  ports.view.SetControlText(ControlId::kVerifyButton,
                            loaded ? kVerifyButtonText : kVerifyNoImageText);
}

void CFWUpdaterDlg::ShowDeviceNotDetected() {
  ports.view.SetControlText(ControlId::kStatusLine, kDeviceNotDetectedText);
  ports.view.EnableControl(ControlId::kWriteButton, false);
  ports.view.EnableControl(ControlId::kVerifyButton, false);
}

MessageAnswer CFWUpdaterDlg::ShowMessage(const std::string& text, MessageIcon icon,
                                         MessageButtons buttons) {
  if (icon == MessageIcon::kWarning) {
    recorder.NoteWarning(text);
  } else {
    recorder.NoteMessage(text);
  }
  return ports.view.ShowMessage(text, kMessageCaption, icon, buttons);
}

}  // namespace vexo
