#pragma once

#include <cstdint>
#include <string>

namespace vexo {

// The name of the counter shared by every application of the driver.
inline constexpr const char* kInstanceCounterName = "Local\\com-ambrelo-vexo";

// A named 4-byte signed counter shared by the processes of one logon.
//
// Contract:
// - Open opens the counter of that name, creating it at 0 when it does not
//   exist; it answers whether the counter can be used. The counter lives as
//   long as some holder has it open: once the last holder has closed it, the
//   next Open starts again from 0.
// - Increment and Decrement change the counter by one as a single atomic
//   read-modify-write across processes and answer the value it produced;
//   both fail (and change nothing) while the counter is not open.
// - Close gives the counter up; it does nothing when it is not open.
// - None of them throws, logs or touches the user interface. Open may wait
//   briefly for another process that is creating the counter.
class SharedCounter {
 public:
  virtual ~SharedCounter() = default;

  virtual bool Open(const std::string& name) = 0;
  virtual bool Increment(std::int32_t& newValue) = 0;
  virtual bool Decrement(std::int32_t& newValue) = 0;
  virtual void Close() = 0;
};

}  // namespace vexo
