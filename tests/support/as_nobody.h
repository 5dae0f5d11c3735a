#pragma once

#include <functional>
#include <optional>

namespace vexo::test {

// Runs `subject` in a child process as the unprivileged user nobody (group
// nogroup, no other groups): what an ordinary user meets, whom permissions
// bind as they do not bind root. Needs root. Answers the subject's answer;
// nothing when the child could not become nobody or did not finish.
std::optional<bool> RunAsNobody(const std::function<bool()>& subject);

}  // namespace vexo::test
