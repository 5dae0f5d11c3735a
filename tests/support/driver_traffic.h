#pragma once

#include <cstdint>
#include <vector>

#include "sim/virtual_driver.h"

namespace vexo::test {

// The functions of the I/O control requests the driver received, in order.
inline std::vector<std::uint32_t> IoFunctions(const VirtualDriver& driver) {
  std::vector<std::uint32_t> functions;
  for (const DriverRecord& record : driver.Records()) {
    if (record.op == DriverOp::kIoControl) functions.push_back(record.function);
  }
  return functions;
}

// The setup packets of the control transfers the driver received, in order.
inline std::vector<SetupPacket> SetupPackets(const VirtualDriver& driver) {
  std::vector<SetupPacket> setups;
  for (const DriverRecord& record : driver.Records()) {
    if (record.setup) setups.push_back(*record.setup);
  }
  return setups;
}

}  // namespace vexo::test
