/*
 * Tests how QtListenerHost feeds device notices to the listener. The fixture starts the listener
 * on an emulated bus and gives the host an eventfd, whose readiness stands for a pending change
 * and whose read drains it. Notices reach the listener from any running Qt loop, including a modal
 * prompt's. While a modeless prompt pumps only its own messages, notices and other windows' close
 * requests wait for a later loop. With no descriptor, the listener's own tick rescans the bus
 * instead.
 */
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCloseEvent>
#include <chrono>
#include <functional>
#include <QWidget>

#include "device/device_listener.h"
#include "deferred_closes.h"
#include "qt_listener_host.h"
#include "qt_prompt_window.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "ui_test_support.h"

namespace vexo::test {
namespace {

// Prompt events that only count timer ticks and pass each one to onTimer, so a test can act from
// inside the prompt's loop.
class NoPromptEvents final : public PromptEvents {
 public:
  std::function<void(unsigned)> onTimer;
  int ticks = 0;
  void OnInitDialog() override {}
  void OnTimer(unsigned id) override {
    ++ticks;
    if (onTimer) onTimer(id);
  }
  void OnCloseRequest() override {}
  void OnDestroyWindow() override {}
};

// The real device listener on the emulated bus, its notices arriving
// through a descriptor (an eventfd standing in for the udev monitor's).
class ListenerHostTest : public ::testing::Test {
 protected:
  // The body runs after every member, fd and host included, has been initialised, so the listener
  // gets ready ports.
  ListenerHostTest() {
    StartDeviceListener(ListenerPorts{bus, driver, host}, &Record, this, kVexoInterfaceClass);
  }
  // The listener is stopped first, while the descriptor the host watches is still open.
  ~ListenerHostTest() override {
    StopDeviceListener();
    ::close(fd);
  }

  // Listener callback: context is the fixture, and each notice's type is appended in arrival
  // order.
  static void Record(void* context, USBDevice*, std::int32_t type) {
    static_cast<ListenerHostTest*>(context)->reports.push_back(type);
  }
  // Adds one to the eventfd counter, which makes the descriptor readable: this is how a change is
  // announced.
  void AnnounceChange() {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  // The host's drain step: a nonblocking read resets the counter and gives true only when a count
  // was pending, false when nothing was written.
  bool DrainChanges() {
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
  }

  // Declared before host so the descriptor exists when host is constructed, since members
  // initialise in declaration order.
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  QtListenerHost host{fd, [this] { return DrainChanges(); }};
  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualDevice device{DeviceKind::kPaged, '4'};
  std::vector<std::int32_t> reports;
};

TEST_F(ListenerHostTest, NoticesReachTheListenerInsideTheRunningLoop) {
  EXPECT_TRUE(reports.empty());
  bus.Plug(device);
  AnnounceChange();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !reports.empty(); }));
  bus.Unplug(device);
  AnnounceChange();
  EXPECT_TRUE(ProcessEventsUntil([&] { return reports.size() == 2; }));
  EXPECT_EQ(reports, (std::vector<std::int32_t>{kDeviceArrival, kDeviceRemoval}));
}

TEST_F(ListenerHostTest, ModalPromptDispatchesNotices) {
  NoPromptEvents events;
  QtPromptWindow prompt(events, nullptr, &host, nullptr);
  // The first tick plugs the device and announces it. Every tick ends the modal run once a notice
  // is recorded, so RunModal returns only after dispatching it.
  events.onTimer = [&](unsigned) {
    if (events.ticks == 1) {
      bus.Plug(device);
      AnnounceChange();
    }
    if (!reports.empty()) prompt.EndRun(0);
  };
  // Started from inside the loop RunModal enters, so every tick runs within that loop.
  WhenLoopRuns([&] { prompt.StartTimer(kWatchTimerId, 0); });
  prompt.RunModal();
  EXPECT_EQ(reports, std::vector<std::int32_t>{kDeviceArrival});
}

TEST_F(ListenerHostTest, OwnMessagePumpingKeepsNoticesUntilTheLoopEnds) {
  NoPromptEvents events;
  QtPromptWindow prompt(events, nullptr, &host, nullptr);
  ASSERT_TRUE(prompt.CreateModeless());
  prompt.Show();
  prompt.StartTimer(kWatchTimerId, 0);
  bus.Plug(device);
  AnnounceChange();
  // The polling loop: the prompt's own timer ticks, the notice waits.
  for (int i = 0; i < 50 || events.ticks < 3; ++i) {
    // At least 50 rounds and three ticks; past 5000 rounds the test fails instead of hanging.
    ASSERT_LT(i, 5000);
    prompt.DispatchOwnMessages();
  }
  EXPECT_TRUE(reports.empty());
  prompt.Destroy();
  // Any loop after it delivers the notice.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::int32_t>{kDeviceArrival});
}

// A window that counts the close requests it receives and stays open.
class CountingWindow final : public QWidget {
 public:
  int closeRequests = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closeRequests;
    event->ignore();
  }
};

TEST_F(ListenerHostTest, OwnMessagePumpingKeepsOtherWindowsCloseRequestsUntilTheLoopEnds) {
  NoPromptEvents events;
  DeferredCloses closes;
  QtPromptWindow prompt(events, nullptr, &host, &closes);
  CountingWindow mainWindow;
  mainWindow.show();
  ASSERT_TRUE(prompt.CreateModeless());
  prompt.Show();
  prompt.StartTimer(kWatchTimerId, 0);
  // Posted, not sent, so the close request waits in the queue until some loop delivers it.
  QCoreApplication::postEvent(&mainWindow, new QCloseEvent);
  for (int i = 0; i < 20 || events.ticks < 3; ++i) {
    ASSERT_LT(i, 5000);
    prompt.DispatchOwnMessages();
  }
  // DispatchOwnMessages served the prompt's timer but left the other window's close request
  // queued.
  EXPECT_EQ(mainWindow.closeRequests, 0);
  prompt.Destroy();
  EXPECT_TRUE(ProcessEventsUntil([&] { return mainWindow.closeRequests > 0; }));
  EXPECT_EQ(mainWindow.closeRequests, 1);
}

TEST_F(ListenerHostTest, StoppedListenerHearsNothing) {
  StopDeviceListener();
  bus.Plug(device);
  AnnounceChange();
  // The condition never holds, so the loop runs for the whole limit, giving a notice every chance
  // to arrive.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(reports.empty());
}

// Callback for tests without a fixture: context is the vector the types go into.
void RecordInto(void* context, USBDevice*, std::int32_t type) {
  static_cast<std::vector<std::int32_t>*>(context)->push_back(type);
}

// Runs the loop, waiting for events, until `done`; false if it is not by the
// limit, which only keeps a broken run from hanging.
bool RunLoopUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each turn blocks for events up to 100 ms, so progress comes only from events such as the
  // listener's tick.
  while (!done() && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return done();
}

// Without a udev monitor there is no descriptor and no notice ever comes:
// the listener's own tick rescans, so devices still arrive and leave.
TEST(ListenerHostWithoutNoticesTest, EveryTickRescans) {
  // No descriptor and no drain step: nothing announces changes.
  QtListenerHost host{-1, {}};
  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualDevice device{DeviceKind::kPaged, '4'};
  std::vector<std::int32_t> reports;
  StartDeviceListener(ListenerPorts{bus, driver, host}, &RecordInto, &reports, kVexoInterfaceClass);

  bus.Plug(device);
  EXPECT_TRUE(RunLoopUntil([&] { return reports.size() == 1; }));
  bus.Unplug(device);
  EXPECT_TRUE(RunLoopUntil([&] { return reports.size() == 2; }));
  StopDeviceListener();
  EXPECT_EQ(reports, (std::vector<std::int32_t>{kDeviceArrival, kDeviceRemoval}));
}

}  // namespace
}  // namespace vexo::test
