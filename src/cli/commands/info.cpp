// info FILE: an image file without a device.
#include <array>
#include <system_error>

#include "cli/runs/device_return.h"
#include "cli/runs/folder_program.h"
#include "cli/commands/command_run.h"
#include "cli/commands/image_file_reasons.h"
#include "image/image_loader.h"
#include "image/sha256.h"
#include "update/identification.h"
#include "image/image_catalogue.h"

namespace vexo::cli {

namespace {

// The digest of a whole file, read through the file port; empty when it
// cannot be read.
std::string FileSha256(FileAccess& files, const std::filesystem::path& path) {
  // Reads in 16384-byte chunks at increasing offsets until a read returns nothing. A 40000-byte
  // file reads 16384, 16384 and 7232 bytes, then 0, leaving `at` at 40000.
  const std::unique_ptr<ReadableFile> file = files.OpenRegularFile(path);
  if (!file) return {};
  Sha256 digest;
  std::array<std::uint8_t, 16384> chunk{};
  std::int64_t at = 0;
  for (std::size_t got = 0; (got = file->ReadAt(at, chunk)) != 0;
       at += static_cast<std::int64_t>(got)) {
    digest.Update(std::span(chunk).first(got));
  }
  // A read that stopped short of the file's reported size gives no digest rather than one of part
  // of the file.
  return at == file->Size() ? digest.FinishHex() : std::string();
}

}  // namespace

// An image file without a device: each layout of the updater's devices is
// tried as the window's catalogue would load the file for it.
ExitStatus CommandRun::Info() {
  const std::filesystem::path path = std::filesystem::absolute(*options_.argumentPath);
  if (const auto bad = ImageFileProblem(platform_.files, path, ShownName(*options_.argument),
                                        platform_.openFailure)) {
    Error(*bad);
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  // The layouts are tried in this order, and each one that loads adds one entry to the fit lists.
  static constexpr FlashGeometry kLayouts[] = {kLargePagedGeometry, kPagedGeometry, kBlockGeometry};
  const auto workArea = ImageWorkArea::Allocate();
  if (!workArea) {
    Error("not enough memory to read " + ShownName(*options_.argument));
    return Finish(ExitStatus::kFailed, nullptr);
  }
  std::vector<JsonObject> fits;
  std::vector<std::string> fitsText;
  std::optional<FirmwareVersion> version;
  std::string sha256;
  std::uint64_t size = 0;
  for (const FlashGeometry& layout : kLayouts) {
    LoadedImage image;
    // A layout that refuses the file is skipped silently; its reason is not shown.
    if (!LoadImageFile(platform_.files, path, layout, *workArea, image, platform_.demoImages,
                       /*digestFile=*/true)) continue;
    // Version, digest and size come from the first layout that loads. Later fits only add their
    // layout.
    if (!version) {
      version = image.version;
      sha256 = image.fileSha256;
      size = image.fileSize;
    }
    fits.push_back(JsonObject()
                       .Add("kind", layout.blockMode ? "block" : "paged")
                       .Add("pageSize", std::int64_t{layout.pageSize})
                       .Add("imageSize", std::int64_t{layout.imageSize}));
    fitsText.push_back(LayoutText(layout));
  }
  // When no layout fits, the digest and size are taken from the file directly, so the report still
  // describes it.
  if (!version) {
    sha256 = FileSha256(platform_.files, path);
    std::error_code error;
    size = std::filesystem::file_size(path, error);
  }
  result_.AddPath("file", path);
  result_.Add("size", static_cast<std::int64_t>(size));
  if (!sha256.empty()) result_.Add("sha256", sha256);
  result_.Add("layouts", fits);
  if (version) AddVersion(result_, "version", *version);
  Tell("File:      " + ShownPath(path));
  Tell("Size:      " + std::to_string(size) + " bytes");
  if (version) {
    Tell("Firmware:  " + VersionText(*version) + " (variant " +
         ShownName(std::string(1, version->variant)) + ")");
  }
  for (std::size_t i = 0; i < fitsText.size(); ++i) {
    Tell(std::string(i == 0 ? "Fits:      " : "           ") + fitsText[i]);
  }
  if (!sha256.empty()) Tell("SHA-256:   " + sha256);
  // The file's details are printed first, then the refusal, and the status is bad usage.
  if (!version) {
    Error(ShownName(*options_.argument) +
          " is not an image that any VEXO device takes: it fits none of the flash layouts");
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  return Finish(ExitStatus::kDone, nullptr);
}

}  // namespace vexo::cli
