#pragma once

#include <poll.h>

namespace vexo::test {

// Waits up to `limitMs` for the descriptor to become readable. The limit
// only keeps a broken test from hanging; nothing measures the wait.
inline bool WaitForReadable(int descriptor, int limitMs = 5000) {
  pollfd entry{descriptor, POLLIN, 0};
  return poll(&entry, 1, limitMs) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace vexo::test
