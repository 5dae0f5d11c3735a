#pragma once

#include <filesystem>
#include <vector>

namespace vexo {

// Opens the first of `folders` that is a directory (not a symbolic link)
// owned by this user and closed to everyone else, creating it with mode
// 0700 when missing, and answers its descriptor (close-on-exec), or -1 when
// none is such a folder. No other user can have planted or replaced
// anything in a folder that passes.
int OpenPrivateFolder(const std::vector<std::filesystem::path>& folders);

// Opens (creating it with mode 0600) the regular file `name` in the folder
// `folderFd` for reading and writing, refusing a symbolic link or a file of
// another user; -1 when it cannot.
int OpenPrivateFile(int folderFd, const char* name);

}  // namespace vexo
