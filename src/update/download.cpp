#include <optional>

#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "update/backup_file.h"
#include "update/procedure_texts.h"
#include "update/update_procedures.h"

namespace vexo {

// Reads the whole image area, page by page without pause; any failed or
// short page ends it.
bool UpdateProcedures::ReadFlash(std::span<std::uint8_t> destination) {
  USBDevice* const device = host.CurrentDevice();
  if (device == nullptr) return false;
  const FlashGeometry geometry = host.Geometry();
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  if (destination.size() < static_cast<std::size_t>(pageCount) * geometry.pageSize) return false;
  const auto first = static_cast<std::uint32_t>(geometry.readIndex);
  for (std::uint32_t n = 0; n < pageCount; ++n) {
    std::uint16_t received = 0;
    if (!ReadPage(*device, first + n, destination.data() + n * geometry.pageSize, geometry.pageSize,
                  &received) ||
        received != geometry.pageSize) {
      return false;
    }
  }
  return true;
}

// Saves the device's firmware behind an image header next to the program,
// named after the version the device reported.
void UpdateProcedures::DownloadFirmware() {
  const bool saved = ReadFlash(host.WorkArea().DownloadRegion()) && SaveBackupFile();
  host.ShowInformation(saved ? kDownloadSuccessText : kDownloadFailedText);
}

bool UpdateProcedures::SaveBackupFile() {
  const std::optional<std::filesystem::path> program = host.Executable().Get();
  if (!program) return false;
  const FirmwareVersion& version = host.DeviceVersion();
  const std::filesystem::path file = program->parent_path() / BackupFileName(version);
  const BackupHeader header = EncodeBackupHeader(version);
  return ReplaceFile(host.Files(), file,
                     {header, host.WorkArea().DownloadRegion().first(host.Geometry().imageSize)});
}

}  // namespace vexo
