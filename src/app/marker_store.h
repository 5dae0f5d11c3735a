#pragma once

#include <cstdint>
#include <string>

namespace vexo {

// Where the updater leaves its running marker: 4-byte values in keys of the
// machine's settings tree (the registry's HKEY_LOCAL_MACHINE on Windows).
//
// Contract: SetValue opens the existing key `keyPath` (components separated
// by backslashes, relative to HKEY_LOCAL_MACHINE) and sets the value
// `valueName` to the 4 bytes of `value`, little-endian. It never creates the
// key: when the key is absent or not writable it writes nothing and answers
// false. It says nothing to the user, does not block on anything but the
// store itself, and never throws.
class MarkerStore {
 public:
  virtual ~MarkerStore() = default;
  virtual bool SetValue(const std::string& keyPath, const std::string& valueName,
                        std::uint32_t value) = 0;
};

}  // namespace vexo
