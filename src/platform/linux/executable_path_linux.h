#pragma once

#include "image/executable_path.h"

namespace vexo {

// The running program's file, from /proc/self/exe.
class LinuxExecutablePath final : public ExecutablePath {
 public:
  std::optional<std::filesystem::path> Get() const override;
};

}  // namespace vexo
