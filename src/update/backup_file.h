#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

#include "image/file_access.h"
#include "image/firmware_version.h"

namespace vexo {

// A backup starts with the image header of a firmware file: "vex", 'v', one
// character per version number (0x30 + value, low 8 bits), '.', and the
// variant as stored; the flash image follows as the plain layout.
inline constexpr std::size_t kBackupHeaderSize = 9;
using BackupHeader = std::array<std::uint8_t, kBackupHeaderSize>;

BackupHeader EncodeBackupHeader(const FirmwareVersion& version);

// "fw_backup_<major>_<minor>_<patch>-<variant code>.bin"; the variant's
// character code in decimal (variant '4' gives 52).
std::string BackupFileName(const FirmwareVersion& version);

// Writes `parts` one after another as the new content of `finalPath`.
// - An earlier file there that this user may not write (read-only, a folder,
//   a pipe) stays as it is, and the answer is false.
// - Otherwise the content goes to a new file beside it, which takes the
//   earlier file's permissions, reaches the disk and is then renamed over
//   `finalPath`: until then the earlier file keeps what it held, and on any
//   failure the new file is removed again.
// - Where the folder takes no new file but the earlier file may be written,
//   the earlier file is written over in place, as opening it for writing
//   would have done.
// Throws nothing.
bool ReplaceFile(FileAccess& files, const std::filesystem::path& finalPath,
                 std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace vexo
