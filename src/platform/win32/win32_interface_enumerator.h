#pragma once

#include "device/interface_enumerator.h"

namespace vexo {

// The present device interfaces of a class through the device set-up
// interface (a fresh SetupDiGetClassDevsW list for every index, and one list
// for all of them at once), and device node status through the
// configuration manager.
class Win32InterfaceEnumerator final : public InterfaceEnumerator {
 public:
  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;
  std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass& interfaceClass) override;
};

}  // namespace vexo
