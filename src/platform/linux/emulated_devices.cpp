/*
 * Accepts demo images only when UMOCKDEV_DIR is set and not empty and LD_PRELOAD contains
 * libumockdev-preload anywhere.
 */
#include "platform/linux/emulated_devices.h"

#include <string_view>

namespace vexo {

DemoImages DemoImagesFor(const EnvironmentLookup& getenv) {
  const char* testbed = getenv("UMOCKDEV_DIR");
  const char* preload = getenv("LD_PRELOAD");
  const bool emulated = testbed != nullptr && *testbed != '\0' && preload != nullptr &&
                        std::string_view(preload).find("libumockdev-preload") != std::string_view::npos;
  return emulated ? DemoImages::kAccepted : DemoImages::kRefused;
}

}  // namespace vexo
