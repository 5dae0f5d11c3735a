#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

// Things that can lie in a folder under a "*.bin" name without being a
// regular file. Each maker puts one at `path`.
struct NonRegularFile {
  const char* kind;
  void (*make)(const std::filesystem::path& path);
};

// A named pipe with no writer (first, where the system has one), a link to one, a bound socket, a
// link to a device node, a link to itself, a folder and a dangling link.
const std::vector<NonRegularFile>& NonRegularFiles();

}  // namespace vexo::test
