// Runs one file operation of the Linux edition and prints its outcome, so
// that a test can run it as another user:
//   file_probe load <path>            "accepted" or "refused"
//   file_probe replace <path> <text>  "saved" or "failed"
//   file_probe marker <root> <value>  "written" or "refused"
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "app/fw_updater_dlg.h"
#include "image/image_loader.h"
#include "platform/linux/file_marker_store.h"
#include "platform/linux/linux_file_access.h"
#include "update/backup_file.h"

namespace {

const char* Load(const char* path) {
  vexo::LinuxFileAccess files;
  const auto area = vexo::ImageWorkArea::Allocate();
  vexo::LoadedImage image;
  return vexo::LoadImageFile(files, path, vexo::kDefaultGeometry, *area, image) ? "accepted"
                                                                                : "refused";
}

const char* Replace(const char* path, const std::string& text) {
  vexo::LinuxFileAccess files;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  return vexo::ReplaceFile(files, path, {bytes}) ? "saved" : "failed";
}

const char* Marker(const char* root, const char* value) {
  vexo::FileMarkerStore store(root);
  const auto number = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
  return store.SetValue(vexo::kServiceKeyPath, vexo::kUpdaterMarkerName, number) ? "written"
                                                                                 : "refused";
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string command = argc > 1 ? argv[1] : "";
  const char* outcome = nullptr;
  if (command == "load" && argc == 3) outcome = Load(argv[2]);
  if (command == "replace" && argc == 4) outcome = Replace(argv[2], argv[3]);
  if (command == "marker" && argc == 4) outcome = Marker(argv[2], argv[3]);
  if (outcome == nullptr) {
    std::fprintf(stderr, "usage: file_probe load|replace|marker ...\n");
    return 2;
  }
  std::printf("%s\n", outcome);
  return 0;
}
