#pragma once

#include <cstdint>

#include "device/shared_counter.h"

namespace vexo {

// This process's place in the counter of applications attached to the
// driver: 1 means no other application is attached.
class InstanceCounter {
 public:
  // Opens the shared counter and counts this process in it. When the counter
  // cannot be opened nothing is counted and the instance number stays 0.
  // `counter` is used until Detach.
  void Attach(SharedCounter& counter);
  // The value this process's own increment produced; false when it is 0.
  bool GetInstanceNumber(std::int32_t& value) const;
  // Takes this process's count away again and closes the counter.
  void Detach();

 private:
  SharedCounter* counter_ = nullptr;  // set while attached
  std::int32_t instanceNumber_ = 0;
};

// The process-wide instance counter: attached once at start-up, before any
// user-interface code, and detached once at exit.
void AttachInstanceCounter(SharedCounter& counter);
bool GetInstanceNumber(std::int32_t& value);
void DetachInstanceCounter();

}  // namespace vexo
