/*
 * Runs the command-line tool in tests against a virtual bus and a virtual clock. VirtualToolTime
 * keeps actions keyed by time and moves its clock forward, running each action once its time is
 * reached; the bus reads that clock through the source set in its constructor. WaitForChange jumps
 * to the earliest of the timeout, the bus's next due event and the next action, then runs due bus
 * work. ToolTest builds a platform from its fakes, using substitutes where they are set, and hands
 * it to RunTool.
 */
#include "tool_fixture.h"

#include <algorithm>

#include "cli/run_tool.h"
#include "support/host_file_access.h"
#include "support/image_files.h"

namespace vexo::test {

VirtualToolTime::VirtualToolTime(VirtualBus& bus) : bus_(bus) {
  bus_.SetTimeSource([this] { return now_; });
}

void VirtualToolTime::AdvanceTo(std::uint64_t time) {
  // Each action is moved out and erased before it runs, so an action may call At to schedule more
  // without breaking the loop; the clock never goes back for an action whose time is already past.
  while (!actions_.empty() && actions_.begin()->first <= time) {
    auto first = actions_.begin();
    now_ = std::max(now_, first->first);
    const std::function<void()> action = std::move(first->second);
    actions_.erase(first);
    action();
  }
  now_ = std::max(now_, time);
}

bool VirtualToolTime::WaitForChange(std::uint32_t ms) {
  std::uint64_t until = now_ + ms;
  // A due time already past would pull the clock back, so it is clamped to now: at now 50 with ms
  // 100 and a bus event due at 30, until is 50.
  if (const auto due = bus_.NextDueMs()) until = std::min(until, std::max(*due, now_));
  if (!actions_.empty()) until = std::min(until, std::max(actions_.begin()->first, now_));
  AdvanceTo(until);
  return bus_.RunDue(now_);
}

void VirtualToolTime::At(std::uint64_t time, std::function<void()> action) {
  actions_.emplace(time, std::move(action));
}

// Runs bus work due at time zero before any test body.
ToolTest::ToolTest() { bus.RunDue(0); }

int ToolTest::Run(const std::vector<std::string>& arguments) { return RunWith(arguments, {}); }

int ToolTest::RunWith(const std::vector<std::string>& arguments, const Streams& streams) {
  const cli::CliPlatform platform{
      .driver = driverInUse != nullptr ? *driverInUse : driver,
      .enumerator = enumeratorInUse != nullptr ? *enumeratorInUse : bus,
      .notices = time,
      .site = site,
      .markers = markers,
      .clock = time,
      .executable = program,
      .files = filesInUse != nullptr ? *filesInUse : test::HostFileAccess(),
      .getInstanceNumber =
          [this](std::int32_t& value) {
            // The tool gets the test's instanceNumber, not a roster's; tests set it to 2 to make
            // the tool refuse with code 4.
            value = instanceNumber;
            return true;
          },
      .interrupted = [this] { return interrupted; },
      .out = streams.out != nullptr ? *streams.out : out,
      .err = err,
      .errIsTerminal = streams.errIsTerminal,
      .outIsTerminal = streams.outIsTerminal,
      .errColumns = streams.errColumns,
      .outFailure = streams.outFailure,
      .sharedMarker = sharedMarker,
      .history = history,
      .wallClockMs = [this] { return wallClockMs + static_cast<std::int64_t>(time.NowMs()); },
      .demoImages = demoImages,
  };
  return cli::RunTool(platform, {arguments.begin(), arguments.end()});
}

VirtualDevice& ToolTest::PlugPaged(char variant) {
  VirtualDevice& device = devices.emplace_back(DeviceKind::kPaged, variant);
  bus.Plug(device);
  bus.RunDue(time.NowMs());
  return device;
}

VirtualDevice& ToolTest::PlugBlock(char variant) {
  VirtualDevice& device = devices.emplace_back(DeviceKind::kBlock, variant);
  bus.Plug(device);
  bus.RunDue(time.NowMs());
  return device;
}

std::filesystem::path ToolTest::PagedImage(const std::string& name, const std::string& header) {
  return folder.WriteFile(name, ImageFile(9 + 0x1E000, 0, header));
}

std::filesystem::path ToolTest::BlockImage(const std::string& name, const std::string& header) {
  return folder.WriteFile(name, ImageFile(9 + 0x4000, 0, header));
}

// Counts host-to-device control requests with that one request code in the device's log.
std::size_t ToolTest::PageWrites(const VirtualDevice& device) {
  const auto& log = device.ControlLog();
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const SetupPacket& p) {
    return !p.IsIn() && p.request == 0x55;
  }));
}

}  // namespace vexo::test
