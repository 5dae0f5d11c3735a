#pragma once

#include "app/marker_store.h"

namespace vexo {

// The registry under HKEY_LOCAL_MACHINE: RegOpenKeyExW on the existing key
// and RegSetValueExW of a REG_DWORD. The key is never created.
class RegistryMarkerStore final : public MarkerStore {
 public:
  bool SetValue(const std::string& keyPath, const std::string& valueName,
                std::uint32_t value) override;
};

}  // namespace vexo
