#pragma once

#include <filesystem>
#include <string>

namespace vexo::cli {

// Why `path` cannot be opened for reading, in the system's words (errno's
// text); empty when it can. Never waits: the open does not block on a pipe
// or a device that something swapped in.
std::string OpenFailure(const std::filesystem::path& path);

}  // namespace vexo::cli
