#include "image/image_catalogue.h"

#include <new>
#include <string>
#include <system_error>

#include "image/display_text.h"
#include "image/image_loader.h"
#include "image/path_text.h"
#include "image/text_format.h"

namespace vexo {
namespace {

constexpr std::size_t kExtensionLength = 4;  // ".bin"

// A candidate's name ends in ".bin" in any letter case and is at least that long.
bool HasImageExtension(const std::string& name) {
  return name.size() >= kExtensionLength &&
         CompareNoCase(name.substr(name.size() - kExtensionLength), ".bin") == 0;
}

// The name is shown as it is (on one line); the version part is narrow text,
// ended by a zero variant as a C string would be.
std::string EntryText(const std::string& name, const FirmwareVersion& version) {
  const std::string stem = name.substr(0, name.size() - kExtensionLength);
  return FileNameForDisplay(stem) +
         WidenNarrowText(FormatText(" (version %d.%d.%d(k%c))", version.major, version.minor,
                                    version.patch, version.variant));
}

void AddCandidate(FirmwareList& list, FileAccess& files, const std::filesystem::path& path,
                  const std::string& name, const FlashGeometry& geometry, ImageWorkArea& workArea,
                  LoadedImage& image, DemoImages demo) {
  if (!LoadImageFile(files, path, geometry, workArea, image, demo)) return;
  const std::optional<int> index = list.AddEntry(EntryText(name, image.version));
  if (!index) return;
  try {
    list.SetEntryPath(*index, path);
  } catch (const std::bad_alloc&) {
    // The entry stays listed without a path; selecting it loads nothing.
  }
}

}  // namespace

void ScanImageCatalogue(FirmwareList& list, const ExecutablePath& executable, FileAccess& files,
                        const FlashGeometry& geometry, ImageWorkArea& workArea,
                        LoadedImage& image, DemoImages demo) {
  list.Clear();
  const std::optional<std::filesystem::path> program = executable.Get();
  if (!program) return;
  const std::filesystem::path folder = program->parent_path();

  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    std::error_code kindError;
    if (entry.is_directory(kindError)) continue;
    const std::string name = PathText(entry.path().filename());
    if (!HasImageExtension(name)) continue;
    AddCandidate(list, files, entry.path(), name, geometry, workArea, image, demo);
  }

  if (list.Count() > 0) list.Select(list.Count() - 1);
}

}  // namespace vexo
