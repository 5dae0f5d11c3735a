// A run works on the device asked for, whatever other devices do between
// the survey that found it and the open: two devices restart and come back
// at each other's addresses, as another updater's restarts can make them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The bus's list, with something done as the n-th listing (index 0) begins.
class ListingHook final : public InterfaceEnumerator {
 public:
  explicit ListingHook(VirtualBus& bus) : bus_(bus) {}
  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override {
    if (index == 0 && ++listings_ == at && action) action();
    return bus_.InterfaceAt(interfaceClass, index, info);
  }
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override {
    return bus_.GetNodeStatus(deviceInstance, status);
  }
  int at = 0;
  std::function<void()> action;

 private:
  VirtualBus& bus_;
  int listings_ = 0;
};

// The virtual driver, with something done before the first channel opens.
class OpenHook final : public DriverPort {
 public:
  explicit OpenHook(DriverPort& driver) : driver_(driver) {}
  DriverHandle OpenChannel(const std::string& name) override {
    if (action) std::exchange(action, nullptr)();
    return driver_.OpenChannel(name);
  }
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override {
    return driver_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  }
  bool LastOpenDenied() const override { return driver_.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override { driver_.CloseChannel(handle); }
  std::function<void()> action;

 private:
  DriverPort& driver_;
};

// A at 001:001 on port 1-1, B at 001:002 on port 1-2. The swap: both
// restart and come back at once, B at 001:003 and A at 001:002, B's
// address a moment ago.
class ChosenDeviceTest : public ToolTest {
 protected:
  ChosenDeviceTest() : a(PlugPaged()), b(PlugPaged()) {
    site.ports = {{1, "1-1"}, {2, "1-2"}};
    enumeratorInUse = &listing;
    driverInUse = &open;
  }
  void Swap() {
    bus.SetReturnDelayMs(0);
    bus.Restart(a);
    bus.Restart(b);
    bus.ReturnAsNewNode(b, 3);
    bus.ReturnAsNewNode(a, 2);
    site.ports = {{2, "1-1"}, {3, "1-2"}};
    bus.RunDue(time.NowMs());
  }

  VirtualDevice& a;
  VirtualDevice& b;
  ListingHook listing{bus};
  OpenHook open{driver};
};

struct SwapCase {
  const char* name;
  const char* selector;
  bool beforeTheOpen;  // the swap comes between the run's look at its device and the open
  int status;
  const char* says;  // in the JSON result
};

class ChosenDeviceSwapTest : public ChosenDeviceTest,
                             public ::testing::WithParamInterface<SwapCase> {};

// The survey is the first listing, the controller's the second.
TEST_P(ChosenDeviceSwapTest, OnlyTheDeviceAskedForIsWritten) {
  const SwapCase& swap = GetParam();
  if (swap.beforeTheOpen) {
    open.action = [this] { Swap(); };
  } else {
    listing.at = 2;
    listing.action = [this] { Swap(); };
  }

  EXPECT_EQ(Run({"write", "--json", "--no-restart", "-d", swap.selector, PagedImage().string()}),
            swap.status)
      << out.str();

  EXPECT_EQ(PageWrites(a), 0u);
  EXPECT_EQ(PageWrites(b) > 0, swap.status == 0);
  EXPECT_THAT(out.str(), HasSubstr(swap.says));
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, ChosenDeviceSwapTest,
    ::testing::Values(
        SwapCase{"ByPort", "1-2", false, 0, "\"device\":{\"location\":\"001:003\""},
        // The address asked for names the device the survey found there; it
        // is followed by its port.
        SwapCase{"ByAddress", "001:002", false, 0, "\"device\":{\"location\":\"001:003\""},
        SwapCase{"BetweenLookAndOpen", "1-2", true, 3,
                 "the device asked for (001:002  port 1-2) was not there when it was opened: "
                 "another device was found in its place (001:002  port 1-1), and nothing was "
                 "sent to either."}),
    [](const auto& param) { return std::string(param.param.name); });

// Without port or serial number, the node is all that names a device: the
// run never takes another one for it.
TEST_F(ChosenDeviceTest, WithoutPortsTheAddressAskedForIsTheDevice) {
  site.ports.clear();
  listing.at = 2;
  listing.action = [this] {
    Swap();
    site.ports.clear();
  };

  EXPECT_EQ(Run({"write", "--no-restart", "-d", "001:001", PagedImage().string()}), 3);

  EXPECT_EQ(PageWrites(a) + PageWrites(b), 0u);
  EXPECT_THAT(err.str(), HasSubstr("the device at 001:001 has gone"));
  EXPECT_THAT(out.str(), Not(HasSubstr("Update successful")));
}

}  // namespace
}  // namespace vexo::test
