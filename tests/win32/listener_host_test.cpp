#include "platform/win32/win32_listener_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/usb_device.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_driver.h"

namespace vexo {
namespace {

constexpr WPARAM kDevNodesChanged = 0x0007;
constexpr WPARAM kDeviceQueryRemove = 0x8001;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;

struct Report {
  std::uint32_t instance;
  std::int32_t type;
  bool operator==(const Report&) const = default;
};

// The core's listener on the real hidden window, over an emulated bus.
class Win32ListenerHostTest : public ::testing::Test {
 protected:
  Win32ListenerHostTest() : driver_(bus_), device_(DeviceKind::kPaged) {}
  ~Win32ListenerHostTest() override { StopDeviceListener(); }

  void Start() {
    StartDeviceListener(ListenerPorts{bus_, driver_, host_}, &Record, this, kVexoInterfaceClass);
  }

  static void Record(void* context, USBDevice* device, std::int32_t type) {
    auto* self = static_cast<Win32ListenerHostTest*>(context);
    self->reports_.push_back(Report{device->GetDeviceInstance(), type});
  }

  // What the system sends to every top-level window, and what arrives by the
  // message queue (only notices without data can be posted): both reach the
  // listener.
  void Notice(WPARAM notice) { SendMessageW(FindWindowW(kListenerWindowClass, L""), WM_DEVICECHANGE, notice, 0); }
  void PostAndPump(UINT message, WPARAM wParam) {
    PostMessageW(host_.Window(), message, wParam, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  VirtualBus bus_;
  VirtualDriver driver_;
  VirtualDevice device_;
  Win32ListenerHost host_;
  std::vector<Report> reports_;
};

TEST_F(Win32ListenerHostTest, TheHiddenWindowTurnsDeviceChangesIntoRescans) {
  Start();
  ASSERT_NE(host_.Window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(host_.Window()));
  EXPECT_TRUE(reports_.empty());

  const std::uint32_t instance = bus_.Plug(device_);
  Notice(kDeviceQueryRemove);  // not a change the listener rescans for
  EXPECT_TRUE(reports_.empty());
  PostAndPump(WM_DEVICECHANGE, kDevNodesChanged);
  EXPECT_EQ(reports_, (std::vector<Report>{{instance, kDeviceArrival}}));

  bus_.Unplug(device_);
  Notice(kDeviceRemoveComplete);
  EXPECT_EQ(reports_, (std::vector<Report>{{instance, kDeviceArrival}, {instance, kDeviceRemoval}}));
}

TEST_F(Win32ListenerHostTest, TicksOfTheListenersTimerPollOpenDevices) {
  bus_.Plug(device_);
  Start();
  ASSERT_EQ(reports_.size(), 1U);
  USBDevice* device = GetDeviceTable()[0];
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Open());
  driver_.SetStatusFlags(0x1000);

  PostAndPump(WM_TIMER, kListenerTimerId + 1);  // another timer: nothing
  EXPECT_EQ(reports_.size(), 1U);
  PostAndPump(WM_TIMER, kListenerTimerId);
  ASSERT_EQ(reports_.size(), 2U);
  EXPECT_EQ(reports_[1].type, kDeviceStatusClock);
}

TEST_F(Win32ListenerHostTest, StoppingDestroysTheWindowAndAStartMakesANewOne) {
  Start();
  ASSERT_NE(FindWindowW(kListenerWindowClass, L""), nullptr);
  StopDeviceListener();
  EXPECT_EQ(host_.Window(), nullptr);
  EXPECT_EQ(FindWindowW(kListenerWindowClass, L""), nullptr);

  Start();  // the class is registered already: that is accepted
  EXPECT_NE(host_.Window(), nullptr);
}

}  // namespace
}  // namespace vexo
