/*
 * Turns a file's problems and the loader's verdicts into one-line messages that name the file as
 * the user typed it. ImageFileProblem is meant to run before any loading. It asks the filesystem
 * for the path's status first, then tries an open through the file port, and only then asks the
 * supplied callback for the system's reason. ImageRefusalText picks its wording from the verdict's
 * fault and describes the device by its location and its layout text. The two helpers above it
 * format the verdict's size range and magic bytes for the size and magic cases.
 */
#include "cli/commands/image_file_reasons.h"

#include <system_error>

#include "cli/runs/device_survey.h"
#include "image/text_format.h"

namespace vexo::cli {
namespace {

// Gives one size when the layout takes exactly one file size, such as "4096 bytes", and otherwise
// a range such as "4096 to 8192 bytes".
std::string SizesText(const ImageFileVerdict& verdict) {
  if (verdict.minSize == verdict.maxSize)
    return FormatText("%lld bytes", static_cast<long long>(verdict.minSize));
  return FormatText("%lld to %lld bytes", static_cast<long long>(verdict.minSize),
                    static_cast<long long>(verdict.maxSize));
}

// The header's first four bytes, printable ones as they are.
std::string MagicText(const ImageFileVerdict& verdict) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t byte = verdict.header[i];
    // Backslash and double quote are escaped as well as unprintable bytes, because the text is
    // quoted in the bad-magic message. A header byte 0x22 shows as \x22.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      text += static_cast<char>(byte);
    } else {
      text += FormatText("\\x%02X", byte);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> ImageFileProblem(FileAccess& files, const std::filesystem::path& path,
                                            const std::string& name,
                                            const OpenFailure& openFailure) {
  // The error_code overload reports a missing or inaccessible path through `error` instead of
  // throwing.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return "cannot open " + name + ": " + error.message();
  if (std::filesystem::is_directory(status)) return name + " is a folder, not an image file";
  if (!std::filesystem::is_regular_file(status)) {
    return name + " is not a regular file (a pipe, a device or a socket), so not an image file";
  }
  // The opened file is discarded at once: this only checks that the tool can open it.
  if (files.OpenRegularFile(path)) return std::nullopt;
  // The callback is optional; without it, or when it answers empty, the message ends at the file's
  // name.
  const std::string why = openFailure ? openFailure(path) : std::string();
  return "cannot read " + name + (why.empty() ? std::string() : ": " + why);
}

std::string ImageRefusalText(const std::string& name, const ImageFileVerdict& verdict,
                             const FlashGeometry& geometry, const std::string& location) {
  const std::string device = "the device at " + location + " (" + LayoutText(geometry) + ")";
  switch (verdict.fault) {
    case ImageFileFault::kSizeOutside:
      return name + " does not fit " + device + ": the file has " +
             FormatText("%lld", static_cast<long long>(verdict.fileSize)) +
             " bytes; that layout takes image files of " + SizesText(verdict);
    case ImageFileFault::kNoData:
      return name + " does not fit " + device + ": no image data follows a header at " +
             FormatText("0x%llX", static_cast<unsigned long long>(verdict.headerOffset));
    case ImageFileFault::kLongerThanImage:
      return name + " does not fit " + device + ": its image data is longer than the device's " +
             FormatText("0x%X", geometry.imageSize) + " bytes";
    case ImageFileFault::kBadMagic:
      return name + " is not a VEXO image file: its header at " +
             FormatText("0x%llX", static_cast<unsigned long long>(verdict.headerOffset)) +
             " begins with \"" + MagicText(verdict) + "\", not \"vexv\" (read for " + device + ")";
    case ImageFileFault::kDemoImage:
      return name + " is one of the demo's images: its data is a pattern for the emulated "
                    "device, which no real device may receive; only the demo writes it";
    case ImageFileFault::kNotOpened:
      return "cannot open " + name;
    // kNone, and any fault not listed, falls through to the general sentence after the switch.
    case ImageFileFault::kNone:
      break;
  }
  return name + " does not fit " + device;
}

}  // namespace vexo::cli
