#include "platform/linux/emulated_devices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vexo {
namespace {

// Demo images only inside a umockdev testbed: its folder and its preload
// library both, as devsim gives them to the program it starts.
TEST(EmulatedDevicesTest, DemoImagesOnlyInsideATestbed) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    DemoImages expected;
  };
  const Case cases[] = {
      {"devsim's", {{"UMOCKDEV_DIR", "/tmp/umockdev.X"},
                    {"LD_PRELOAD", "libasan.so:libumockdev-preload.so.0"}}, DemoImages::kAccepted},
      {"nothing", {}, DemoImages::kRefused},
      {"a folder without the library", {{"UMOCKDEV_DIR", "/tmp/umockdev.X"}}, DemoImages::kRefused},
      {"the library without a folder", {{"LD_PRELOAD", "libumockdev-preload.so.0"}},
       DemoImages::kRefused},
      {"an empty folder", {{"UMOCKDEV_DIR", ""}, {"LD_PRELOAD", "libumockdev-preload.so.0"}},
       DemoImages::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(DemoImagesFor(lookup), c.expected);
  }
}

}  // namespace
}  // namespace vexo
