#pragma once

#include <string>

#include "image/executable_path.h"

namespace vexo {

// The running program's file (GetModuleFileNameW), of any length.
class Win32ExecutablePath final : public ExecutablePath {
 public:
  std::optional<std::filesystem::path> Get() const override;
};

// The program's own version from the fixed file version of its version
// resource, four numbers joined by points ("1.0.0.0"); empty when the
// program has no version resource.
std::string GetFileVersionText();

}  // namespace vexo
