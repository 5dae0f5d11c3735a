#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vexo::test {

// What a program run to its end left: its exit status (-1 when it did not
// exit by itself) and its two output streams.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `arguments` (the program's path first) with the tool's runtime folder
// (instance counter, device claims) set to `runtime` and its update history
// in `runtime`/state/vexo-updater, and waits for its end.
// `onErrLine` sees each line of standard error as it comes, with the process
// id of what was started.
RunResult RunProgram(std::vector<std::string> arguments, const std::filesystem::path& runtime,
                     const std::function<void(const std::string&, pid_t)>& onErrLine = {});

}  // namespace vexo::test
