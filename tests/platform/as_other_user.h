#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

// The user and group that tests run a program as, to see what another,
// unprivileged user meets: nobody and nogroup.
struct OtherUser {
  uid_t uid;
  gid_t gid;
};
OtherUser Nobody();

// Runs the file probe (built beside this test) with `arguments` as nobody
// with the group nogroup and no other group, and answers what it printed,
// less the line break; empty when it could not be run.
std::string RunProbeAsNobody(const std::vector<std::string>& arguments);

// A temporary folder that nobody may enter: the test's folders lie in it.
void OpenToEveryone(const std::filesystem::path& folder);

}  // namespace vexo::test
