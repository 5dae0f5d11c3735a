#pragma once

#include <map>
#include <mutex>
#include <string>

#include "device/process_roll.h"

namespace vexo {

// Rolls in memory, shared by the MemoryProcessRoll objects of one store as
// a logon's processes share the system's.
class MemoryRollStore {
 public:
  // How many entries the roll of this name has now.
  int Entries(const std::string& name) const;

 private:
  friend class MemoryProcessRoll;
  mutable std::mutex guard_;
  std::map<std::string, int> entries_;
};

// One entry on a roll of a MemoryRollStore (one "process").
class MemoryProcessRoll final : public ProcessRoll {
 public:
  explicit MemoryProcessRoll(MemoryRollStore& store) : store_(store) {}
  ~MemoryProcessRoll() override { Leave(); }
  MemoryProcessRoll(const MemoryProcessRoll&) = delete;
  MemoryProcessRoll& operator=(const MemoryProcessRoll&) = delete;

  void FailEnter(bool fail) { failEnter_ = fail; }
  void FailCount(bool fail) { failCount_ = fail; }

  bool Enter(const std::string& name) override;
  bool CountOthers(const std::string& name, int& count) override;
  // Also what the system does for a process that is killed.
  void Leave() override;

 private:
  MemoryRollStore& store_;
  bool failEnter_ = false;
  bool failCount_ = false;
  bool entered_ = false;
  std::string name_;
};

}  // namespace vexo
