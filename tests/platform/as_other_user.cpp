/*
 * Runs the file probe as the unprivileged user nobody, with group nogroup, through setpriv and a
 * shell pipe, and looks up their ids. The probe is found beside the running test binary, and each
 * argument is single-quoted so the shell passes it unchanged.
 */
#include "as_other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace vexo::test {
namespace {

// Quotes one argument for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote inside closes the quote, adds an escaped quote and reopens, so it's becomes
  // 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::filesystem::path ProbePath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "file_probe";
}

}  // namespace

OtherUser Nobody() {
  const passwd* user = getpwnam("nobody");
  const group* users = getgrnam("nogroup");
  if (user == nullptr || users == nullptr) throw std::runtime_error("no user nobody:nogroup");
  return OtherUser{user->pw_uid, users->gr_gid};
}

std::string RunProbeAsNobody(const std::vector<std::string>& arguments) {
  std::string command =
      "setpriv --reuid=nobody --regid=nogroup --clear-groups " + Quoted(ProbePath().string());
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = pclose(pipe);
  // A nonzero status from pclose, whether the command failed or the probe exited nonzero, gives an
  // empty answer, as a failed popen does.
  if (status != 0) return {};
  // Only the final line break is dropped; earlier ones stay.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

void OpenToEveryone(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::all);
}

}  // namespace vexo::test
