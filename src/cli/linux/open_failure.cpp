/*
 * Tries a read-only, non-blocking open of the path, closing the descriptor at once, to report
 * errno's text on failure.
 */
#include "open_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vexo::cli {

std::string OpenFailure(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  close(fd);
  return {};
}

}  // namespace vexo::cli
