/*
 * Keeps the in-memory settings store's writes: only keys the test created accept values, and each
 * accepted write is kept in order.
 */
#include "support/fake_services.h"

namespace vexo::test {

bool MemoryMarkerStore::SetValue(const std::string& keyPath, const std::string& valueName,
                                 std::uint32_t value) {
  // A refused write leaves no record behind.
  if (!keys_.contains(keyPath)) return false;
  writes_.push_back(Write{keyPath, valueName, value});
  return true;
}

std::vector<std::uint32_t> MemoryMarkerStore::WrittenValues() const {
  std::vector<std::uint32_t> values;
  for (const Write& write : writes_) values.push_back(write.value);
  return values;
}

}  // namespace vexo::test
