/*
 * Reads the /proc/self/exe link; any error answers no path instead of throwing.
 */
#include "platform/linux/executable_path_linux.h"

#include <system_error>

namespace vexo {

std::optional<std::filesystem::path> LinuxExecutablePath::Get() const {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace vexo
