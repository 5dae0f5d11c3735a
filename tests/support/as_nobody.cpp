/*
 * Runs a predicate in a forked child that has dropped to user nobody and group nogroup, then maps
 * the child's exit code back. Exit 0 gives true and 1 gives false; code 2 (a failed drop), a
 * signal or a failed wait gives no answer.
 */
#include "support/as_nobody.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexo::test {

std::optional<bool> RunAsNobody(const std::function<bool()>& subject) {
  // Looked up before the fork: the child only drops its rights and runs.
  const passwd* user = getpwnam("nobody");
  const group* users = getgrnam("nogroup");
  if (user == nullptr || users == nullptr) return std::nullopt;
  const uid_t uid = user->pw_uid;
  const gid_t gid = users->gr_gid;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // The supplementary groups and the gid must be dropped while the child still has the privilege
    // to do so, before setresuid. The geteuid check confirms the drop took effect. _exit skips the
    // parent's atexit handlers and stdio flushing in the child.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0 || geteuid() != uid) {
      _exit(2);
    }
    _exit(subject() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

}  // namespace vexo::test
