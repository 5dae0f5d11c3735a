#pragma once

#include <filesystem>

#include "image/file_access.h"
#include "image/flash_geometry.h"
#include "image/image_work_area.h"
#include "image/loaded_image.h"

namespace vexo {

// Size of the image header at the start of an image file (and of a backup).
inline constexpr std::size_t kImageHeaderSize = 9;

// Marks the image region empty: length 0 and the whole region 0xFF.
// version and imageMarker keep their values.
void ClearImage(ImageWorkArea& workArea, LoadedImage& image);

// Loads an image file for the given flash geometry into the image region.
// True: the file was accepted and `image` describes it. False: refused, and
// `image.length` is 0. imageMarker is set from the geometry either way.
// Shows nothing; reads at most the region's size. Only a regular file is
// read; anything else at `path` (a pipe, a device, a folder) is refused as a
// file that cannot be opened.
bool LoadImageFile(FileAccess& files, const std::filesystem::path& path,
                   const FlashGeometry& geometry, ImageWorkArea& workArea, LoadedImage& image);

}  // namespace vexo
