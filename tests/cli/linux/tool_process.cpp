/*
 * Starts a program with posix_spawn and runs it to its end, with the test's own environment copied
 * except that XDG_RUNTIME_DIR and XDG_STATE_HOME are replaced by folders under `runtime`. Standard
 * output and standard error each come back through a pipe. Both pipes are polled until each
 * reaches its end. Standard error is also cut into lines for `onErrLine` as they arrive, and only
 * then is the child waited for to learn its exit status.
 */
#include "tool_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::test {

RunResult RunProgram(std::vector<std::string> arguments, const std::filesystem::path& runtime,
                     const std::function<void(const std::string&, pid_t)>& onErrLine) {
  // The pointers point into `arguments`, which this function holds by value, so they stay valid
  // through posix_spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    // Any inherited value is dropped so that the child gets exactly one of each, the one pushed
    // below.
    if (!variable.starts_with("XDG_RUNTIME_DIR=") && !variable.starts_with("XDG_STATE_HOME=")) {
      environment.push_back(variable);
    }
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  // The update history too: never the user's own.
  environment.push_back("XDG_STATE_HOME=" + (runtime / "state").string());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  // On a failed pipe the result keeps exitCode -1 and empty streams, and nothing is started.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child must not keep the read ends, and the parent closes its write ends below; otherwise a
  // read would never see the end of file.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t child = -1;
  // If the spawn fails, `spawned` is nonzero and `child` stays -1. The loop still ends, because
  // the parent closes the only write ends, and waitpid is skipped.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  RunResult result;
  std::string pending;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // `open` counts the streams not yet at their end; a failing poll ends the loop early.
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd.fd, chunk, sizeof chunk);
      // Zero is the end of file and a negative count is an error; either way the stream is closed
      // and no longer polled.
      if (n <= 0) {
        close(fd.fd);
        fd.fd = -1;
        --open;
        continue;
      }
      if (fd.fd == out[0]) {
        result.out.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      result.err.append(chunk, static_cast<std::size_t>(n));
      pending.append(chunk, static_cast<std::size_t>(n));
      // `pending` carries a partial line across chunks, and each callback gets a line without its
      // '\n'. Example: chunks "ab" and "c\nd" give one call with "abc" and leave "d" pending. A
      // last line with no newline never reaches `onErrLine`, though it is in result.err.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        if (onErrLine) onErrLine(pending.substr(0, end), child);
        pending.erase(0, end + 1);
      }
    }
  }
  int status = 0;
  // A child killed by a signal leaves exitCode at -1.
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace vexo::test
