/*
 * Drives the device listener over the emulator's bus and driver, checking the process-wide device
 * table and the reports sent to a client callback. Start enumerates and reports arrivals before it
 * returns; notices and timer ticks are then fed by calling OnListenerDeviceChange and
 * OnListenerTimer directly, while the scripted host records window and timer calls as strings.
 * Because the table is shared by the process, every test ends with StopDeviceListener so the next
 * one begins with empty slots. Several cases re-enter the listener from inside the callback to
 * check it stays consistent.
 */
#include "device/device_listener.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "device/driver_functions.h"
#include "device/usb_device.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/driver_traffic.h"
#include "support/scripted_listener_host.h"

namespace vexo::test {
namespace {

using Reports = std::vector<std::pair<std::uint32_t, std::int32_t>>;  // (device instance, type)

bool InTable(const USBDevice* device) {
  for (const USBDevice* slot : GetDeviceTable()) {
    if (slot == device) return true;
  }
  return false;
}

// Empty slots hold null; the bool adds 1 for each occupied slot, wherever it sits.
int CountDevices() {
  int count = 0;
  for (const USBDevice* slot : GetDeviceTable()) count += slot != nullptr;
  return count;
}

// The listener over the emulator's bus and driver, with a client that records
// every report and may act inside it.
class DeviceListenerTest : public ::testing::Test {
 protected:
  void TearDown() override { StopDeviceListener(); }

  // The fixture passes itself as the callback context so the static OnEvent can reach its members.
  void Start(InterfaceEnumerator& enumerator) {
    StartDeviceListener({enumerator, driver, host}, &OnEvent, this, kVexoInterfaceClass);
  }
  void Start() { Start(bus); }

  // A deque keeps references to earlier boards valid as more are added; the return is the instance
  // the bus assigned.
  std::uint32_t PlugNew() {
    boards.emplace_back(DeviceKind::kPaged);
    return bus.Plug(boards.back());
  }

  // Records the open state at the moment of each report, before the test's own handler runs, so
  // removals can be shown to arrive while the device is still open.
  static void OnEvent(void* context, USBDevice* device, std::int32_t type) {
    auto* self = static_cast<DeviceListenerTest*>(context);
    self->reports.emplace_back(device->GetDeviceInstance(), type);
    self->openDuringCall.push_back(device->IsOpen());
    if (self->onEvent) self->onEvent(device, type);
  }

  VirtualBus bus;
  VirtualDriver driver{bus};
  ScriptedListenerHost host;
  std::deque<VirtualDevice> boards;
  Reports reports;
  std::vector<bool> openDuringCall;
  std::function<void(USBDevice*, std::int32_t)> onEvent;
};

TEST_F(DeviceListenerTest, DevicesPresentAtStartArriveInIndexOrderBeforeStartReturns) {
  const std::uint32_t a = PlugNew();
  const std::uint32_t b = PlugNew();
  Start();
  EXPECT_EQ(reports, (Reports{{a, kDeviceArrival}, {b, kDeviceArrival}}));
  // The listener does not open the devices it reports: both arrivals see a closed device.
  EXPECT_EQ(openDuringCall, (std::vector<bool>{false, false}));
  EXPECT_EQ(GetDeviceTable()[0]->GetDeviceInstance(), a);
  EXPECT_EQ(GetDeviceTable()[1]->GetDeviceInstance(), b);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"create", "timer 4711 500"}));
}

TEST_F(DeviceListenerTest, HowFarStartGoesDependsOnTheWindow) {
  struct Case {
    ListenerWindowResult window;
    bool rescans;
    std::vector<std::string> calls;
  };
  // Without a window Start still scans but sets no timer; a failed registration stops it before
  // the scan, so no arrival is reported.
  const Case cases[] = {
      {ListenerWindowResult::kCreated, true, {"create", "timer 4711 500"}},
      {ListenerWindowResult::kNoWindow, true, {"create"}},
      {ListenerWindowResult::kRegistrationFailed, false, {"create"}},
  };
  const std::uint32_t a = PlugNew();
  for (const Case& c : cases) {
    host.windowResult = c.window;
    host.calls.clear();
    reports.clear();
    Start();
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(reports, c.rescans ? (Reports{{a, kDeviceArrival}}) : Reports{});
    StopDeviceListener();
  }
}

TEST_F(DeviceListenerTest, WithoutAWindowNoticesAndTicksDoNothing) {
  host.windowResult = ListenerWindowResult::kNoWindow;
  Start();
  PlugNew();
  // With no window, later notices and ticks are ignored, so the board plugged after Start is never
  // reported.
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  OnListenerTimer(kListenerTimerId);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DeviceListenerTest, ASecondStartWhileStartedChangesNothing) {
  Start();
  bool otherCalled = false;
  auto other = [](void* context, USBDevice*, std::int32_t) { *static_cast<bool*>(context) = true; };
  // The second start is ignored whole: its callback and context are dropped, and the host sees no
  // calls beyond the first start's two.
  StartDeviceListener({bus, driver, host}, other, &otherCalled, kVexoInterfaceClass);
  const std::uint32_t a = PlugNew();
  OnListenerDeviceChange(DeviceChangeKind::kArrival);
  EXPECT_FALSE(otherCalled);
  EXPECT_EQ(reports, (Reports{{a, kDeviceArrival}}));
  EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(DeviceListenerTest, NoticeKindsThatRescan) {
  struct Case {
    DeviceChangeKind kind;
    bool rescans;
  };
  const Case cases[] = {{DeviceChangeKind::kNodesChanged, true},
                        {DeviceChangeKind::kArrival, true},
                        {DeviceChangeKind::kRemoveComplete, true},
                        {DeviceChangeKind::kOther, false}};
  Start();
  // Each case plugs a new board, then unplugs and rescans it so the next case begins with an empty
  // table; only kOther leaves the fresh board unreported.
  for (const Case& c : cases) {
    reports.clear();
    const std::uint32_t a = PlugNew();
    OnListenerDeviceChange(c.kind);
    EXPECT_EQ(reports, c.rescans ? (Reports{{a, kDeviceArrival}}) : Reports{});
    bus.Unplug(boards.back());
    OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  }
}

TEST_F(DeviceListenerTest, ArrivalIsReportedBeforeRemovalInOneRescan) {
  const std::uint32_t a = PlugNew();
  Start();
  bus.Unplug(boards.back());
  const std::uint32_t b = PlugNew();
  reports.clear();
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  // Arrivals are handled first within one rescan: b is placed while a still holds slot 0, so b
  // takes slot 1 and slot 0 is left empty when a goes.
  EXPECT_EQ(reports, (Reports{{b, kDeviceArrival}, {a, kDeviceRemoval}}));
  EXPECT_EQ(GetDeviceTable()[0], nullptr);
  EXPECT_EQ(GetDeviceTable()[1]->GetDeviceInstance(), b);
}

TEST_F(DeviceListenerTest, RemovalIsReportedWhileTheDeviceIsStillOpenAndThenClosed) {
  PlugNew();
  Start();
  ASSERT_TRUE(GetDeviceTable()[0]->Open());
  bus.Unplug(boards.back());
  // Inside the removal report the channel the test opened is still open and the object still
  // answers; closing and emptying the slot come after the callback returns.
  onEvent = [&](USBDevice* device, std::int32_t) {
    EXPECT_EQ(driver.OpenChannels(), 1u);
    EXPECT_EQ(device->GetDeviceInstance(), 1u);  // still valid
  };
  OnListenerDeviceChange(DeviceChangeKind::kRemoveComplete);
  EXPECT_EQ(openDuringCall.back(), true);
  EXPECT_EQ(reports.back().second, kDeviceRemoval);
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_EQ(CountDevices(), 0);
}

TEST_F(DeviceListenerTest, AFailedEnumerationReportsEveryDeviceRemovedInSlotOrder) {
  const std::uint32_t a = PlugNew();
  const std::uint32_t b = PlugNew();
  Start();
  reports.clear();
  // A failed enumeration is treated as an empty list, so every device in the table is reported
  // removed, in slot order a then b.
  bus.FailEnumeration(true);
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  EXPECT_EQ(reports, (Reports{{a, kDeviceRemoval}, {b, kDeviceRemoval}}));
  EXPECT_EQ(CountDevices(), 0);
}

TEST_F(DeviceListenerTest, AnInterfaceWhoseDetailFailsIsSkipped) {
  PlugNew();
  const std::uint32_t b = PlugNew();
  // The first interface's detail fails, so that device is never created, while the second is still
  // reported: the failure skips one interface, not the scan.
  bus.FailDetailAt(0);
  Start();
  EXPECT_EQ(reports, (Reports{{b, kDeviceArrival}}));
}

TEST_F(DeviceListenerTest, StopEmptiesTheTableWithoutReports) {
  PlugNew();
  PlugNew();
  Start();
  ASSERT_TRUE(GetDeviceTable()[1]->Open());
  reports.clear();
  host.calls.clear();
  // Stop closes the open device and empties every slot without reporting removals, then kills the
  // timer before destroying the window.
  StopDeviceListener();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(CountDevices(), 0);
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"kill 4711", "destroy"}));
  // Stopped: notices reach no window.
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DeviceListenerTest, AStartAfterAStopBeginsAfresh) {
  const std::uint32_t a = PlugNew();
  Start();
  StopDeviceListener();
  reports.clear();
  Start();
  EXPECT_EQ(reports, (Reports{{a, kDeviceArrival}}));
  EXPECT_EQ(CountDevices(), 1);
}

TEST_F(DeviceListenerTest, WithdrawReportsTheRemovalAndClosesTheDevice) {
  const std::uint32_t a = PlugNew();
  Start();
  USBDevice* device = GetDeviceTable()[0];
  ASSERT_TRUE(device->Open());
  // Withdrawal reports the removal while the device is still open, then closes it and frees its
  // slot, as a rescan does.
  WithdrawDevice(device);
  EXPECT_EQ(reports.back(), (std::pair{a, kDeviceRemoval}));
  EXPECT_EQ(openDuringCall.back(), true);
  EXPECT_EQ(CountDevices(), 0);
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

TEST_F(DeviceListenerTest, WithdrawOfADeviceARescanAlreadyRemovedDoesNothing) {
  PlugNew();
  Start();
  USBDevice* device = GetDeviceTable()[0];
  device->AddRef();  // the client's own reference keeps it alive
  bus.Unplug(boards.back());
  // The rescan has already removed the device and dropped the table's reference; the client's
  // AddRef keeps the object alive for the calls below.
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  reports.clear();
  // Withdrawing a device no longer in the table, or null, reports nothing.
  WithdrawDevice(device);
  WithdrawDevice(nullptr);
  EXPECT_TRUE(reports.empty());
  device->Release();  // the last reference: a second release by the listener would show here
}

TEST_F(DeviceListenerTest, RestartDeviceWithdrawsItAndTouchesNothingOfTheDestroyedObject) {
  const std::uint32_t a = PlugNew();
  Start();
  USBDevice* device = GetDeviceTable()[0];
  ASSERT_TRUE(device->Open());
  // The table holds the only reference: the withdrawal destroys the object
  // inside RestartDevice, and any later touch shows under AddressSanitizer.
  EXPECT_TRUE(device->RestartDevice());
  EXPECT_EQ(reports.back(), (std::pair{a, kDeviceRemoval}));
  EXPECT_EQ(CountDevices(), 0);
  EXPECT_EQ(driver.OpenChannels(), 0u);
  // The restart made the virtual board leave the bus, and the bus has a return scheduled for it.
  EXPECT_FALSE(bus.IsPresent(boards.back()));
  EXPECT_TRUE(bus.NextDueMs().has_value());
}

TEST_F(DeviceListenerTest, ARefusedRestartLeavesTheDeviceOpenInTheTable) {
  PlugNew();
  // The board stalls the restart request, so RestartDevice fails before any withdrawal: no report,
  // and the device stays open in its slot.
  boards.back().AddFault({BootRequest::kRestart, Fault::kStall});
  Start();
  USBDevice* device = GetDeviceTable()[0];
  ASSERT_TRUE(device->Open());
  reports.clear();
  EXPECT_FALSE(device->RestartDevice());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(InTable(device));
  EXPECT_TRUE(device->IsOpen());
}

TEST_F(DeviceListenerTest, StatusFlagsAreReportedInTheirFixedOrder) {
  struct Case {
    std::uint32_t flags;
    std::vector<std::int32_t> types;
  };
  // Each report type appears at most once per poll and in the order 3, 6, 4, 5 whatever bits raise
  // it: 0xFFFF gives all four, several bits leading to 3 give one 3, and 0x0002, 0x0020 and 0x0800
  // give nothing.
  const Case cases[] = {
      {0x0001 | 0x8000 | 0x1000, {3, 6, 5}},
      {0x0004, {3}},
      {0x0008 | 0x4000, {3}},
      {0x0010, {4}},
      {0x2000, {4}},
      {0xFFFF, {3, 6, 4, 5}},
      {0x0002 | 0x0020 | 0x0800, {}},
      {0, {}},
  };
  PlugNew();
  Start();
  USBDevice* device = GetDeviceTable()[0];
  ASSERT_TRUE(device->Open());
  for (const Case& c : cases) {
    driver.SetStatusFlags(c.flags);
    reports.clear();
    PollDeviceStatus(device);
    std::vector<std::int32_t> types;
    for (const auto& report : reports) types.push_back(report.second);
    EXPECT_EQ(types, c.types) << std::hex << c.flags;
  }
  // With the status query failing, even every bit set produces no report.
  driver.SetStatusFlags(0xFFFF);
  driver.FailFunction(driver_function::kStatusFlags);
  reports.clear();
  PollDeviceStatus(device);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DeviceListenerTest, TicksOfTheStoredTimerPollOpenDevicesOnly) {
  host.timerIdToGive = 77;  // the id the system chose
  PlugNew();
  PlugNew();
  Start();
  ASSERT_TRUE(GetDeviceTable()[1]->Open());
  driver.SetStatusFlags(0x1000);
  reports.clear();
  driver.ClearRecords();
  // Ticks with the listener's constant id or any other id do nothing; only the id the host handed
  // back polls, and only the open device in slot 1, instance 2, is queried.
  OnListenerTimer(kListenerTimerId);
  OnListenerTimer(78);
  EXPECT_TRUE(driver.Records().empty());
  OnListenerTimer(77);
  EXPECT_EQ(reports, (Reports{{2, kDeviceStatusClock}}));
  EXPECT_EQ(IoFunctions(driver), std::vector<std::uint32_t>{driver_function::kStatusFlags});
}

TEST_F(DeviceListenerTest, NoTimerMeansNoPolls) {
  // A host that gives id 0 leaves the listener without a timer, so even a tick carrying 0 polls
  // nothing.
  host.timerIdToGive = 0;
  PlugNew();
  Start();
  ASSERT_TRUE(GetDeviceTable()[0]->Open());
  driver.ClearRecords();
  OnListenerTimer(0);
  EXPECT_TRUE(driver.Records().empty());
}

// An enumerator answering a fixed list, for shapes of list the bus does not make.
class ListEnumerator final : public InterfaceEnumerator {
 public:
  std::vector<InterfaceInfo> interfaces;
  // Answers by index until the list ends; the interface class is ignored, so every entry counts as
  // a match.
  EnumerationResult InterfaceAt(const InterfaceClass&, std::uint32_t index,
                                InterfaceInfo& info) override {
    if (index >= interfaces.size()) return EnumerationResult::kEnd;
    info = interfaces[index];
    return EnumerationResult::kFound;
  }
  bool GetNodeStatus(std::uint32_t, std::uint32_t&) override { return false; }
};

TEST_F(DeviceListenerTest, DevicesAreMatchedByInstanceAlone) {
  ListEnumerator list;
  // Two entries share instance 5: only the first is created with its path, and a later rename of
  // that instance is neither reported nor copied into the device.
  list.interfaces = {{"first", 5}, {"second path of the same node", 5}};
  Start(list);
  EXPECT_EQ(reports, (Reports{{5, kDeviceArrival}}));
  list.interfaces = {{"renamed", 5}};
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(GetDeviceTable()[0]->GetInterfacePath(), "first");
}

TEST_F(DeviceListenerTest, ADeviceFoundWhileEverySlotIsTakenIsNeitherCreatedNorReported) {
  ListEnumerator list;
  // One instance more than there are slots: the last is skipped while instances 1 to
  // kDeviceTableSize fill the table.
  for (std::uint32_t instance = 1; instance <= kDeviceTableSize + 1; ++instance) {
    list.interfaces.push_back({"path", instance});
  }
  Start(list);
  EXPECT_EQ(reports.size(), kDeviceTableSize);
  EXPECT_EQ(reports.back().first, kDeviceTableSize);
  EXPECT_EQ(CountDevices(), static_cast<int>(kDeviceTableSize));

  // Once a slot is free, the next rescan places it.
  list.interfaces.erase(list.interfaces.begin() + 3);
  reports.clear();
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  // Removing instance 4 frees slot 3, but the waiting device is not placed in that same rescan
  // because arrivals come first; the next rescan puts it there.
  EXPECT_EQ(reports, (Reports{{4, kDeviceRemoval}}));
  reports.clear();
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  EXPECT_EQ(reports, (Reports{{kDeviceTableSize + 1, kDeviceArrival}}));
  EXPECT_EQ(GetDeviceTable()[3]->GetDeviceInstance(), kDeviceTableSize + 1);
}

// A client's handler may run a nested message loop in which further notices
// are handled: the listener must stay consistent and every device valid.

TEST_F(DeviceListenerTest, ARemovalHandledInsideTheArrivalCallbackKeepsTheDeviceValid) {
  const std::uint32_t a = PlugNew();
  host.timerIdToGive = kListenerTimerId;
  // The nested rescan removes and closes the device inside its own arrival report, yet the object
  // stays valid until the outer report returns, and the removal is reported after the arrival.
  onEvent = [&](USBDevice* device, std::int32_t type) {
    if (type != kDeviceArrival) return;
    ASSERT_TRUE(device->Open());
    bus.Unplug(boards.back());
    OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
    EXPECT_EQ(device->GetDeviceInstance(), a);  // not yet destroyed
    EXPECT_FALSE(device->IsOpen());
  };
  Start();
  EXPECT_EQ(reports, (Reports{{a, kDeviceArrival}, {a, kDeviceRemoval}}));
  EXPECT_EQ(CountDevices(), 0);
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

TEST_F(DeviceListenerTest, ARescanInsideTheRemovalCallbackDoesNotReportItTwice) {
  const std::uint32_t a = PlugNew();
  Start();
  bus.Unplug(boards.back());
  const std::uint32_t b = PlugNew();
  // A rescan nested in a's removal report must not report a again; b stays placed and counted
  // once.
  onEvent = [&](USBDevice*, std::int32_t type) {
    if (type == kDeviceRemoval) OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  };
  reports.clear();
  OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  EXPECT_EQ(reports, (Reports{{b, kDeviceArrival}, {a, kDeviceRemoval}}));
  EXPECT_EQ(CountDevices(), 1);
}

TEST_F(DeviceListenerTest, AStopInsideACallbackEndsTheRescan) {
  const std::uint32_t a = PlugNew();
  PlugNew();
  // Stopping from the first arrival report ends the scan at once: the second device is never
  // reported and the table is left empty.
  onEvent = [&](USBDevice*, std::int32_t) { StopDeviceListener(); };
  Start();
  EXPECT_EQ(reports, (Reports{{a, kDeviceArrival}}));
  EXPECT_EQ(CountDevices(), 0);
}

}  // namespace
}  // namespace vexo::test
