#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/shared_counter.h"

namespace vexo {

// The shared counter as a 4-byte file in a folder private to the user,
// named after the last part of the counter's name ("Local\com-ambrelo-vexo"
// gives "com-ambrelo-vexo"), mapped into every holder.
//
// Every holder keeps a shared lock on the file. An opener that can take the
// lock exclusively knows that nobody holds the counter and resets it to 0, so
// a count left by a process that ended without detaching is cleared once no
// process holds the counter, as a named section vanishes with its last handle.
class LinuxSharedCounter final : public SharedCounter {
 public:
  // A folder must be a directory (not a symbolic link) owned by this user
  // and closed to everyone else; it is created with mode 0700 when missing.
  // Open takes the first of `folders` that is such a folder.
  explicit LinuxSharedCounter(std::vector<std::filesystem::path> folders);
  explicit LinuxSharedCounter(std::filesystem::path folder)
      : LinuxSharedCounter(std::vector<std::filesystem::path>{std::move(folder)}) {}
  ~LinuxSharedCounter() override;
  LinuxSharedCounter(const LinuxSharedCounter&) = delete;
  LinuxSharedCounter& operator=(const LinuxSharedCounter&) = delete;

  bool Open(const std::string& name) override;
  bool Increment(std::int32_t& newValue) override;
  bool Decrement(std::int32_t& newValue) override;
  void Close() override;

 private:
  bool Add(std::int32_t delta, std::int32_t& newValue);

  std::vector<std::filesystem::path> folders_;
  int fd_ = -1;
  std::int32_t* view_ = nullptr;
};

// The user's folders for the counter, in the order to try them:
// $XDG_RUNTIME_DIR when it is set to an absolute path; else, or when it
// belongs to someone else (as it does for a program started with `sudo -E`),
// .cache/vexo-<host> in the user's own home, where no other user can make
// it first; /tmp/vexo-<uid> last, for a user without a home.
std::vector<std::filesystem::path> DefaultCounterFolders();

// Why none of `folders` can hold the counters, naming each and why it was
// refused (PrivateFolderProblem); empty when one can.
std::string CounterFolderProblem(const std::vector<std::filesystem::path>& folders);

// The file that stands for the shared object `name` in a counter folder:
// what follows the namespace prefix ("Local\\com-ambrelo-vexo" gives
// "com-ambrelo-vexo"); empty when that is no plain file name.
std::string CounterFileName(const std::string& name);

}  // namespace vexo
