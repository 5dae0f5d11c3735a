#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/process_lock.h"

namespace vexo {

// The named lock as an exclusive advisory lock (flock) on a file in the
// user's counter folder, named as a counter of that name would be, with
// ".lock" added. The kernel gives the lock up when its holder's process
// ends, however it ends; the file stays, empty, for the next holder.
class LinuxProcessLock final : public ProcessLock {
 public:
  // Acquire takes the first of `folders` that is private to the user, as
  // the shared counter does (DefaultCounterFolders).
  explicit LinuxProcessLock(std::vector<std::filesystem::path> folders)
      : folders_(std::move(folders)) {}
  explicit LinuxProcessLock(std::filesystem::path folder)
      : LinuxProcessLock(std::vector<std::filesystem::path>{std::move(folder)}) {}
  ~LinuxProcessLock() override { Release(); }
  LinuxProcessLock(const LinuxProcessLock&) = delete;
  LinuxProcessLock& operator=(const LinuxProcessLock&) = delete;

  bool Acquire(const std::string& name) override;
  void Release() override;

 private:
  std::vector<std::filesystem::path> folders_;
  int fd_ = -1;
};

}  // namespace vexo
