#include "update/backup_file.h"

#include <fstream>
#include <system_error>

#include "image/text_format.h"

namespace vexo {
namespace {

std::uint8_t Digit(std::int32_t value) { return static_cast<std::uint8_t>((0x30 + value) & 0xFF); }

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

std::filesystem::path StagingPathFor(const std::filesystem::path& finalPath) {
  std::filesystem::path staging = finalPath;
  staging += ".part";
  return staging;
}

// An earlier file of the same name stays whole until the new one is
// complete: opening the final name for writing would empty it before a
// single byte of the new content was safe.
bool ReplaceFile(const std::filesystem::path& finalPath,
                 std::initializer_list<std::span<const std::uint8_t>> parts) {
  const std::filesystem::path staging = StagingPathFor(finalPath);
  std::ofstream out(staging, std::ios::binary | std::ios::trunc);
  // Not opened: nothing of ours is there to remove.
  if (!out.is_open()) return false;
  for (const std::span<const std::uint8_t> part : parts) {
    out.write(reinterpret_cast<const char*>(part.data()),
              static_cast<std::streamsize>(part.size()));
  }
  out.close();
  std::error_code error;
  if (out.fail()) {
    std::filesystem::remove(staging, error);
    return false;
  }
  std::filesystem::rename(staging, finalPath, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
    return false;
  }
  return true;
}

}  // namespace vexo
