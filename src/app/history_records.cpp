// The update history's records around the procedures the controller starts.
// The procedures themselves know nothing of it.
#include <filesystem>

#include "app/fw_updater_dlg.h"
#include "device/usb_device.h"
#include "update/backup_file.h"

namespace vexo {

// A procedure is recorded when it can act on a device: a device is current
// and, for a write or a verify, an image is loaded.
bool CFWUpdaterDlg::BeginRecord(RecordedProcedure procedure) {
  if (!recorder.IsOn() || currentDevice == nullptr) return false;
  const bool needsImage =
      procedure == RecordedProcedure::kWrite || procedure == RecordedProcedure::kVerify;
  if (needsImage && loadedImage.length == 0) return false;
  failureOffset.reset();
  recorder.Begin(procedure, Subject(), needsImage ? SelectedImageFile() : std::nullopt);
  return true;
}

void CFWUpdaterDlg::EndRecord(RecordedProcedure procedure, bool success) {
  const ProcedureSubject after = Subject();
  std::optional<RecordedFile> backup;
  std::optional<FirmwareVersion> installed;
  if (procedure == RecordedProcedure::kBackup && success) {
    const BackupHeader header = EncodeBackupHeader(deviceVersion);
    backup = FileOfBytes(BackupFileName(deviceVersion),
                         {header, workArea->DownloadRegion().first(flashGeometry.imageSize)});
  }
  // A paged device asked to restart at once reports its new firmware only
  // after it is back.
  if (procedure == RecordedProcedure::kWrite && success) installed = loadedImage.version;
  recorder.End(success, currentDevice != nullptr ? &after : nullptr, failureOffset, backup,
               installed);
}

// A write's outcome is known before its closing question: the record ends
// there, so that the time the user takes to answer is not the write's, and
// a process that ends at the question has recorded it already.
void CFWUpdaterDlg::EndWriteRecord(bool success) {
  if (!writeRecordOpen) return;
  writeRecordOpen = false;
  EndRecord(RecordedProcedure::kWrite, success);
}

ProcedureSubject CFWUpdaterDlg::Subject() const {
  return ProcedureSubject{
      .devicePath = currentDevice != nullptr ? currentDevice->GetInterfacePath() : std::string(),
      .deviceInstance = currentDevice != nullptr ? currentDevice->GetDeviceInstance() : 0,
      .layout = flashGeometry,
      .version = deviceVersion,
  };
}

// The selected image file as it was loaded: its digest is that of the
// bytes the procedure uses, taken when they were read, so that nothing is
// read again on the window's thread.
std::optional<RecordedFile> CFWUpdaterDlg::SelectedImageFile() {
  FirmwareList& list = ports.view.GetFirmwareList();
  const int selected = list.SelectedIndex();
  if (selected < 0) return std::nullopt;
  const std::optional<std::filesystem::path> path = list.EntryPath(selected);
  if (!path) return std::nullopt;
  const std::u8string name = path->filename().u8string();
  return RecordedFile{.name = std::string(name.begin(), name.end()),
                      .size = loadedImage.fileSize,
                      .sha256 = loadedImage.fileSha256};
}

}  // namespace vexo
