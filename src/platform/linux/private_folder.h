#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexo {

// Opens the first of `folders` that is a directory (not a symbolic link)
// owned by this user and closed to everyone else, creating it with mode
// 0700 when missing (its parent too, when that is missing), and answers its
// descriptor (close-on-exec), or -1 when none is such a folder. No other
// user can have planted or replaced anything in a folder that passes.
// `refused`, when given, receives why each folder tried was refused
// (PrivateFolderProblem), in order, "; " between them.
int OpenPrivateFolder(const std::vector<std::filesystem::path>& folders,
                      std::string* refused = nullptr);

// Why `folder` cannot serve as such a folder, naming it: "/tmp/vexo-0
// belongs to another user (uid 65534)", "… is open to other users (mode
// 0755)", "… is not a folder", "… is a symbolic link", or the system's
// reason; empty when it can.
std::string PrivateFolderProblem(const std::filesystem::path& folder);

// Opens (creating it with mode 0700) the folder `name` in the private folder
// `folderFd`, refusing a symbolic link, anything but a folder, or a folder
// that is not private; -1 when it cannot.
int OpenPrivateSubfolder(int folderFd, const char* name);

// Opens (creating it with mode 0600) the regular file `name` in the folder
// `folderFd` for reading and writing, refusing a symbolic link or a file of
// another user; -1 when it cannot.
int OpenPrivateFile(int folderFd, const char* name);

}  // namespace vexo
