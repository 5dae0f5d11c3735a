#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
  // `folder` must be a directory (not a symbolic link) owned by this user and
  // closed to everyone else; it is created with mode 0700 when missing.
  explicit LinuxSharedCounter(std::filesystem::path folder);
  ~LinuxSharedCounter() override;
  LinuxSharedCounter(const LinuxSharedCounter&) = delete;
  LinuxSharedCounter& operator=(const LinuxSharedCounter&) = delete;

  bool Open(const std::string& name) override;
  bool Increment(std::int32_t& newValue) override;
  bool Decrement(std::int32_t& newValue) override;
  void Close() override;

 private:
  bool Add(std::int32_t delta, std::int32_t& newValue);

  std::filesystem::path folder_;
  int fd_ = -1;
  std::int32_t* view_ = nullptr;
};

// The user's folder for the counter: $XDG_RUNTIME_DIR when it is set to an
// absolute path, otherwise /tmp/vexo-<uid>.
std::filesystem::path DefaultCounterFolder();

}  // namespace vexo
