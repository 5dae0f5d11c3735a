/*
 * Supplies makers of non-regular files for tests: on Windows only a folder, elsewhere pipes, a
 * socket, symbolic links and a folder. Each list is a function-local static built on first call,
 * so every caller sees the same entries in the same order. Makers throw runtime_error or a
 * filesystem error when the system refuses, so a failed setup surfaces as an exception.
 */
#include "support/non_regular_files.h"

#ifdef _WIN32

namespace vexo::test {

// Windows has no pipes, sockets or device nodes in a folder; links need a
// privilege that tests do not have.
const std::vector<NonRegularFile>& NonRegularFiles() {
  static const std::vector<NonRegularFile> kinds{
      {"folder",
       [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
  };
  return kinds;
}

}  // namespace vexo::test

#else

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

void MakePipe(const fs::path& path) {
  // Mode 0666 is still narrowed by the process umask.
  if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
}

void MakeLinkToPipe(const fs::path& path) {
  fs::path target = path;
  // The pipe lies beside the link under its name plus .pipe, so for a.bin the folder holds both
  // a.bin and a.bin.pipe.
  target += ".pipe";
  MakePipe(target);
  fs::create_symlink(target, path);
}

// The node stays a socket after the descriptor is closed.
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (fd < 0) throw std::runtime_error("socket failed");
  // sun_path needs room for the terminating zero that the copy below includes, hence >=.
  if (name.size() >= sizeof address.sun_path) {
    close(fd);
    throw std::runtime_error("socket path too long");
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  if (bound != 0) throw std::runtime_error("bind failed");
}

void MakeLinkToDevice(const fs::path& path) { fs::create_symlink("/dev/zero", path); }
// The relative target is the link's own name, resolved in its own folder, so following it never
// ends.
void MakeLinkLoop(const fs::path& path) { fs::create_symlink(path.filename(), path); }
void MakeFolder(const fs::path& path) { fs::create_directory(path); }
void MakeDanglingLink(const fs::path& path) { fs::create_symlink("gone", path); }

}  // namespace

const std::vector<NonRegularFile>& NonRegularFiles() {
  static const std::vector<NonRegularFile> kinds{
      {"pipe", &MakePipe},
      {"link to a pipe", &MakeLinkToPipe},
      {"socket", &MakeSocket},
      {"link to a device node", &MakeLinkToDevice},
      {"link loop", &MakeLinkLoop},
      {"folder", &MakeFolder},
      {"dangling link", &MakeDanglingLink},
  };
  return kinds;
}

}  // namespace vexo::test

#endif
