#include <optional>

#include "app/fw_updater_dlg.h"
#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "update/backup_file.h"
#include "update/procedure_texts.h"

namespace vexo {

// Reads the whole image area, page by page without pause; any failed or
// short page ends it.
bool CFWUpdaterDlg::ReadFlash(std::span<std::uint8_t> destination) {
  if (currentDevice == nullptr) return false;
  const FlashGeometry geometry = flashGeometry;
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  if (destination.size() < static_cast<std::size_t>(pageCount) * geometry.pageSize) return false;
  const auto first = static_cast<std::uint32_t>(geometry.readIndex);
  for (std::uint32_t n = 0; n < pageCount; ++n) {
    std::uint16_t received = 0;
    if (!ReadPage(*currentDevice, first + n, destination.data() + n * geometry.pageSize,
                  geometry.pageSize, &received) ||
        received != geometry.pageSize) {
      return false;
    }
  }
  return true;
}

// Saves the device's firmware behind an image header next to the program,
// named after the version the device reported.
void CFWUpdaterDlg::DownloadFirmware() {
  const bool saved = ReadFlash(workArea->DownloadRegion()) && SaveBackupFile();
  ShowMessage(saved ? kDownloadSuccessText : kDownloadFailedText, MessageIcon::kInformation);
}

bool CFWUpdaterDlg::SaveBackupFile() {
  const std::optional<std::filesystem::path> program = ports.executable.Get();
  if (!program) return false;
  const std::filesystem::path file = program->parent_path() / BackupFileName(deviceVersion);
  const BackupHeader header = EncodeBackupHeader(deviceVersion);
  return ReplaceFile(ports.files, file,
                     {header, workArea->DownloadRegion().first(flashGeometry.imageSize)});
}

}  // namespace vexo
