#include "update/backup_file.h"

#include <memory>

#include "image/text_format.h"

namespace vexo {
namespace {

std::uint8_t Digit(std::int32_t value) { return static_cast<std::uint8_t>((0x30 + value) & 0xFF); }

bool WriteParts(WritableFile& file, std::initializer_list<std::span<const std::uint8_t>> parts) {
  for (const std::span<const std::uint8_t> part : parts) {
    if (!file.Write(part)) return false;
  }
  return file.Commit();
}

}  // namespace

BackupHeader EncodeBackupHeader(const FirmwareVersion& version) {
  return BackupHeader{'v',
                      'e',
                      'x',
                      'v',
                      Digit(version.major),
                      '.',
                      Digit(version.minor),
                      Digit(version.patch),
                      static_cast<std::uint8_t>(version.variant)};
}

std::string BackupFileName(const FirmwareVersion& version) {
  return FormatText("fw_backup_%d_%d_%d-%d.bin", version.major, version.minor, version.patch,
                    static_cast<int>(static_cast<unsigned char>(version.variant)));
}

// An earlier file of the same name stays whole until the new one is
// complete: opening the final name for writing would empty it before a
// single byte of the new content was safe.
bool ReplaceFile(FileAccess& files, const std::filesystem::path& finalPath,
                 std::initializer_list<std::span<const std::uint8_t>> parts) {
  const ExistingFile earlier = files.Probe(finalPath);
  if (earlier == ExistingFile::kNotWritable) return false;
  std::filesystem::path staging;
  if (std::unique_ptr<WritableFile> file = files.CreateBeside(finalPath, staging)) {
    const bool written = WriteParts(*file, parts);
    file.reset();
    if (written && files.ReplaceWith(staging, finalPath)) return true;
    files.Remove(staging);
    return false;
  }
  if (earlier != ExistingFile::kWritable) return false;
  const std::unique_ptr<WritableFile> inPlace = files.OpenExistingForWriting(finalPath);
  return inPlace != nullptr && WriteParts(*inPlace, parts);
}

}  // namespace vexo
