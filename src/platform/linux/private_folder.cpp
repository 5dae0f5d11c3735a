/*
 * Finds or makes a folder owned by the effective user with no group or other permission bits, and
 * opens folders and files inside it by descriptor. Each opener creates first, then opens with
 * O_NOFOLLOW and checks the opened descriptor with fstat, so the check applies to what was
 * actually opened and not to a name that could change in between. OpenPrivateFolder tries its
 * candidates in order and returns the first that passes. When a folder fails, PrivateFolderProblem
 * looks at it again with lstat to say why.
 */
#include "platform/linux/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexo {
namespace {

bool IsPrivate(const struct stat& info) {
  // Mode 0700 passes; 0750 or 0701 fails, since any group or other bit counts.
  return info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Why a folder with these facts is refused; empty when it is not.
std::string Refusal(const std::string& shown, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return shown + " is not a folder";
  if (info.st_uid != geteuid()) {
    return shown + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  }
  if (!IsPrivate(info)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return shown + " is open to other users (mode " + mode + ")";
  }
  return {};
}

int OpenOneFolder(const std::filesystem::path& folder) {
  // A failed mkdir is retried only when the parent is missing; on EEXIST or any other error the
  // open and fstat below decide.
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno == ENOENT) {
    mkdir(folder.parent_path().c_str(), S_IRWXU);  // a parent of the user's own, such as ~/.cache
    mkdir(folder.c_str(), S_IRWXU);
  }
  // O_NOFOLLOW: a symbolic link planted in place of the folder is refused.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !IsPrivate(info)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string PrivateFolderProblem(const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return shown + " cannot be made";
    return shown + ": " + std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode)) return shown + " is a symbolic link";
  return Refusal(shown, info);
}

int OpenPrivateFolder(const std::vector<std::filesystem::path>& folders, std::string* refused) {
  if (refused != nullptr) refused->clear();
  for (const std::filesystem::path& folder : folders) {
    const int fd = OpenOneFolder(folder);
    if (fd >= 0) return fd;
    if (refused != nullptr) {
      std::string why = PrivateFolderProblem(folder);
      // PrivateFolderProblem finds no fault when lstat shows a private folder, for example when
      // only the open failed, so every folder tried still gets a reason in the list.
      if (why.empty()) why = folder.string() + " cannot be opened";
      *refused += (refused->empty() ? "" : "; ") + why;
    }
  }
  return -1;
}

int OpenPrivateSubfolder(int folderFd, const char* name) {
  // A failure here, such as the name already existing, is ignored; the open and fstat below
  // decide.
  mkdirat(folderFd, name, S_IRWXU);
  const int fd = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !IsPrivate(info)) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenPrivateFile(int folderFd, const char* name) {
  const int fd =
      openat(folderFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  struct stat info {};
  // Unlike the folders, the file's mode bits are not checked, only its type and owner.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vexo
