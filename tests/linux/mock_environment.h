#pragma once

#include <cstdlib>
#include <string_view>

namespace vexo::test {

// These tests must see only the emulated bus: refuse to run without
// umockdev's preload, so that they never touch real devices.
inline bool UnderUmockdevPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).find("umockdev") != std::string_view::npos;
}

}  // namespace vexo::test
