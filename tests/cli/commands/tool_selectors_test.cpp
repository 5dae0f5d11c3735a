// Naming a device by what stays when it restarts: its port path or its
// serial number, beside its BUS:ADDR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;

class ToolSelectorsTest : public ToolTest {
 protected:
  // Two devices: 001:001 at port 1-1 with serial VX1, 001:002 at port 1-2.3 without one.
  ToolSelectorsTest() {
    PlugPaged();
    PlugBlock();
    site.ports = {{1, "1-1"}, {2, "1-2.3"}};
    site.serials = {{1, "VX1"}};
  }
};

TEST_F(ToolSelectorsTest, ListShowsEveryNameOfADevice) {
  EXPECT_EQ(Run({"list"}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("001:001  port 1-1  serial VX1  paged, 512-byte pages"));
  EXPECT_THAT(out.str(), HasSubstr("001:002  port 1-2.3  block, 4096-byte blocks"));

  out.str("");
  EXPECT_EQ(Run({"list", "--json"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("\"port\":\"1-1\",\"serial\":\"VX1\",\"mayOpen\":true"));
  EXPECT_THAT(out.str(), HasSubstr("\"port\":\"1-2.3\",\"mayOpen\":true"));
}

struct SelectorCase {
  const char* selector;
  int status;
  const char* says;  // on standard output, or on standard error when it fails
};

class ToolSelectorChoiceTest : public ToolSelectorsTest,
                               public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(ToolSelectorChoiceTest, DeviceTakesAnyOfItsNames) {
  EXPECT_EQ(Run({"list", "--device", GetParam().selector}), GetParam().status);
  EXPECT_THAT(GetParam().status == 0 ? out.str() : err.str(), HasSubstr(GetParam().says));
  EXPECT_EQ(Run({"restart", "--device", GetParam().selector}), GetParam().status == 0 ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ToolSelectorChoiceTest,
    ::testing::Values(SelectorCase{"001:002", 0, "001:002  port 1-2.3  block"},
                      SelectorCase{"1:2", 0, "001:002  port 1-2.3  block"},
                      SelectorCase{"1-2.3", 0, "001:002  port 1-2.3  block"},
                      SelectorCase{"VX1", 0, "001:001  port 1-1  serial VX1  paged"},
                      SelectorCase{"1-2", 3,
                                   "no VEXO device at port or with serial number \"1-2\"; "
                                   "attached:\n  001:001  port 1-1  serial VX1\n"
                                   "  001:002  port 1-2.3\n"},
                      SelectorCase{"1:9", 3, "no VEXO device at 001:009; attached:"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(ToolSelectorsTest, ASerialNumberTwoDevicesShareChoosesNeither) {
  site.serials[2] = "VX1";
  EXPECT_EQ(Run({"restart", "--device", "VX1"}), 2);
  EXPECT_THAT(err.str(), HasSubstr("several VEXO devices have the serial number \"VX1\"; "
                                   "choose one by BUS:ADDR or port path:"));
}

// Another updater's device that comes back (or a device plugged in) while
// this one is away is not taken for this one: it is on another port.
TEST_F(ToolSelectorsTest, ARestartFollowsItsDeviceByItsPort) {
  bus.SetReturnDelayMs(3000);
  site.ports[3] = "1-7";
  time.At(500, [this] { PlugPaged(); });

  EXPECT_EQ(Run({"restart", "--device", "1-1"}), 0) << err.str();

  EXPECT_THAT(out.str(), HasSubstr("The device is back at 001:001.\n"));
  EXPECT_GE(time.NowMs(), 3000u);
}

// A script that goes on with a device needs its new address, quiet or not.
TEST_F(ToolSelectorsTest, QuietStillTellsTheNewAddressOfARestartedDevice) {
  for (const bool moves : {false, true}) {
    out.str("");
    if (moves) {
      site.ports[5] = "1-1";
      time.At(time.NowMs() + 100, [this] { bus.ReturnAsNewNode(devices.front(), 5); });
    }
    EXPECT_EQ(Run({"restart", "-q", "-d", "1-1"}), 0) << err.str();
    EXPECT_EQ(out.str(), moves ? "The device is back at 001:005.\n" : "") << moves;
  }
}

TEST_F(ToolSelectorsTest, OneDeviceOfASetIsOneDevice) {
  EXPECT_EQ(Run({"restart", "-d", "1-1", "-d", "VX1"}), 0) << err.str();

  EXPECT_THAT(err.str(), HasSubstr("restart on 1 device at once: 001:001\n"));
  EXPECT_THAT(out.str(), HasSubstr("\n1 of 1 device done.\n"));
}

}  // namespace
}  // namespace vexo::test
