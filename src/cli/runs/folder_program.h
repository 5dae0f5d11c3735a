#pragma once

#include <filesystem>

#include "image/executable_path.h"

namespace vexo::cli {

// The program's file as the controller sees it when the tool works on
// another folder: a file of that folder, so that the catalogue lists that
// folder's images and a backup lands there.
class FolderProgram final : public ExecutablePath {
 public:
  explicit FolderProgram(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> Get() const override { return folder_ / "vexo-fwtool"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace vexo::cli
