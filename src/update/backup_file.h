#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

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

// Where a new file is written before it replaces `finalPath`: beside it,
// under a name that the image catalogue does not list.
std::filesystem::path StagingPathFor(const std::filesystem::path& finalPath);

// Writes `parts` one after another to a staging file beside `finalPath` and
// renames it over `finalPath` once every byte is written and the file is
// closed. On any failure the staging file is removed and `finalPath` keeps
// what it held before. Throws nothing.
bool ReplaceFile(const std::filesystem::path& finalPath,
                 std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace vexo
