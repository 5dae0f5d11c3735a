#pragma once

#include <filesystem>
#include <string>

namespace vexo {

// The demo's firmware image files, for the emulator's default device (paged,
// firmware variant '4', whose flash takes images of exactly 0x1E000 bytes)
// and for its block device. The data is a version tag and a fixed
// pseudo-random pattern: good for trying the updater against the emulator,
// and nothing a real device should ever receive.
//
// Writes them into `folder` (made when missing); on failure answers false
// with the name of the file that could not be written.
bool WriteDemoImages(const std::filesystem::path& folder, std::string& failedName);

}  // namespace vexo
