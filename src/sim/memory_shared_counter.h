#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "device/shared_counter.h"

namespace vexo {

// Named counters in memory, shared by the MemorySharedCounter objects of one
// store as a logon's processes share a named section. A counter vanishes
// when its last holder closes it.
class MemoryCounterStore {
 public:
  struct Entry {
    std::int32_t value = 0;
    int holders = 0;
  };
  // The counter of this name, or null while nobody holds it.
  const Entry* Find(const std::string& name) const;

 private:
  friend class MemorySharedCounter;
  std::map<std::string, Entry> entries_;
};

// One holder of a counter in a MemoryCounterStore (one "process").
class MemorySharedCounter final : public SharedCounter {
 public:
  explicit MemorySharedCounter(MemoryCounterStore& store) : store_(store) {}
  ~MemorySharedCounter() override { Close(); }
  MemorySharedCounter(const MemorySharedCounter&) = delete;
  MemorySharedCounter& operator=(const MemorySharedCounter&) = delete;

  void FailOpen(bool fail) { failOpen_ = fail; }

  bool Open(const std::string& name) override;
  bool Increment(std::int32_t& newValue) override { return Add(1, newValue); }
  bool Decrement(std::int32_t& newValue) override { return Add(-1, newValue); }
  void Close() override;

 private:
  bool Add(std::int32_t delta, std::int32_t& newValue);

  MemoryCounterStore& store_;
  bool failOpen_ = false;
  bool open_ = false;
  std::string name_;
};

}  // namespace vexo
