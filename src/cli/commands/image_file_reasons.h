#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "image/file_access.h"
#include "image/flash_geometry.h"
#include "image/image_loader.h"

namespace vexo::cli {

// Why the system cannot open a file for reading, in its own words.
using OpenFailure = std::function<std::string(const std::filesystem::path&)>;

// Why `path` (typed as `name`) cannot be an image file at all, whatever the
// device: missing, a folder, not a regular file, or unreadable, with the
// system's reason. Nothing when it is a regular file the tool can open.
std::optional<std::string> ImageFileProblem(FileAccess& files, const std::filesystem::path& path,
                                            const std::string& name,
                                            const OpenFailure& openFailure);

// Why the loader refused the file `name` for the device at `location`:
// the file's size, header or data against what the device's layout takes,
// naming both.
std::string ImageRefusalText(const std::string& name, const ImageFileVerdict& verdict,
                             const FlashGeometry& geometry, const std::string& location);

}  // namespace vexo::cli
