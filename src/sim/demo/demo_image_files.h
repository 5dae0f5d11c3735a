#pragma once

#include <filesystem>
#include <string>

namespace vexo {

// The demo's firmware image files, for the emulator's default device (paged,
// firmware variant '4', whose flash takes images of exactly 0x1E000 bytes)
// and for its block device. The data is a version tag, a fixed pseudo-random
// pattern and the demo's mark (kDemoImageMark): good for trying the updater
// against the emulator, nothing a real device should ever receive, and so
// refused by every program but the demo.
//
// What becomes of a file of a demo image's name that is already there: the
// build replaces it with the current image; the Windows demo keeps it, so
// that a user's own file of that name survives the program's start.
enum class ExistingImages { kReplace, kKeep };

// Writes them into `folder` (made when missing); on failure answers false
// with the name of the file that could not be written.
bool WriteDemoImages(const std::filesystem::path& folder, std::string& failedName,
                     ExistingImages existing = ExistingImages::kReplace);

}  // namespace vexo
