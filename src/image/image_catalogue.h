#pragma once

#include "image/demo_images.h"
#include "image/executable_path.h"
#include "image/file_access.h"
#include "image/firmware_list.h"
#include "image/flash_geometry.h"
#include "image/image_work_area.h"
#include "image/loaded_image.h"

namespace vexo {

// Refills the firmware list with the image files in the program's folder
// that the loader accepts for `geometry`, each listed as
// "<name less .bin> (version M.m.p(kV))" with its full path attached, and
// selects the entry that sorts last. Every candidate is loaded, so afterwards
// the image region and `image` describe the last file examined. The name is
// shown on one line (FileNameForDisplay) and the rest widened one byte to one
// character; a file that cannot be opened as a regular file is left out, and
// so is a demo image unless `demo` accepts it.
void ScanImageCatalogue(FirmwareList& list, const ExecutablePath& executable, FileAccess& files,
                        const FlashGeometry& geometry, ImageWorkArea& workArea, LoadedImage& image,
                        DemoImages demo = DemoImages::kRefused);

}  // namespace vexo
