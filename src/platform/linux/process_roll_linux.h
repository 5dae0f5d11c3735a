#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/process_roll.h"

namespace vexo {

// A roll as a folder in the user's counter folder, named as a counter of
// that name would be, with ".roll" added; each process on it holds an
// exclusive advisory lock (flock) on a file of its own there. The kernel
// gives the lock up when the process ends, however it ends, so an entry
// whose lock is free belongs to a process that has ended: CountOthers counts
// only locked entries, and removes the others.
class LinuxProcessRoll final : public ProcessRoll {
 public:
  // The roll's folder is made in the first of `folders` that is private to
  // the user, as the shared counter's file is (DefaultCounterFolders).
  explicit LinuxProcessRoll(std::vector<std::filesystem::path> folders)
      : folders_(std::move(folders)) {}
  explicit LinuxProcessRoll(std::filesystem::path folder)
      : LinuxProcessRoll(std::vector<std::filesystem::path>{std::move(folder)}) {}
  ~LinuxProcessRoll() override { Leave(); }
  LinuxProcessRoll(const LinuxProcessRoll&) = delete;
  LinuxProcessRoll& operator=(const LinuxProcessRoll&) = delete;

  bool Enter(const std::string& name) override;
  bool CountOthers(const std::string& name, int& count) override;
  void Leave() override;

 private:
  int OpenRoll(const std::string& name) const;

  std::vector<std::filesystem::path> folders_;
  std::string rollName_;   // of the entry
  std::string entryName_;  // the entry's file in the roll's folder
  int rollFd_ = -1;
  int entryFd_ = -1;
};

}  // namespace vexo
