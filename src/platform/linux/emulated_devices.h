#pragma once

#include <functional>

#include "image/demo_images.h"

namespace vexo {

using EnvironmentLookup = std::function<const char*(const char*)>;

// Whether this process sees emulated devices only: it runs inside a umockdev
// testbed (devsim's), whose preload library stands between it and every
// device node and sysfs entry, so no real device can be reached. Only then
// are the demo's images accepted.
DemoImages DemoImagesFor(const EnvironmentLookup& getenv);

}  // namespace vexo
