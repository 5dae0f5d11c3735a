/*
 * Linux output plumbing: DescriptorOutput writes buffered bytes to a descriptor, and the helpers
 * ignore SIGPIPE and ask whether, and how wide, a terminal is.
 */
#include "terminal_output.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vexo::cli {

bool DescriptorOutput::Send(const char* bytes, std::size_t size, std::string& why) {
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    // An interrupted write is retried; a write of zero bytes is reported with ENOSPC's text so the
    // loop cannot spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      why = std::generic_category().message(written < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void PrepareStandardOutput() { signal(SIGPIPE, SIG_IGN); }

bool DrawsOnTerminal(int fd) {
  const char* term = std::getenv("TERM");
  // An unset TERM still counts as a terminal that can be drawn on.
  return isatty(fd) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace vexo::cli
