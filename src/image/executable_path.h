#pragma once

#include <filesystem>
#include <optional>

namespace vexo {

// The program's own executable file.
//
// Contract: returns the full path of the running program's file, or nothing
// when it cannot be learned. Never blocks, never throws.
class ExecutablePath {
 public:
  virtual ~ExecutablePath() = default;
  virtual std::optional<std::filesystem::path> Get() const = 0;
};

}  // namespace vexo
