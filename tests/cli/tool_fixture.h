#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/runs/shared_marker.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace vexo::test {

// Virtual time for the tool's loop: sleeps advance it, and a wait for device
// notices advances it to the bus's next return (or to a scripted action, or
// to the end of the wait) and reports the bus's changes.
class VirtualToolTime final : public Clock, public cli::DeviceNotices {
 public:
  explicit VirtualToolTime(VirtualBus& bus);

  void SleepMs(std::uint32_t ms) override { AdvanceTo(now_ + ms); }
  std::uint64_t NowMs() const override { return now_; }
  bool WaitForChange(std::uint32_t ms) override;

  // Runs `action` when virtual time reaches `time`.
  void At(std::uint64_t time, std::function<void()> action);

 private:
  void AdvanceTo(std::uint64_t time);

  VirtualBus& bus_;
  std::uint64_t now_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> actions_;
};

// Places a virtual device at bus 1, its device instance as its address; the
// test decides whom the user may open.
class ScriptedSite final : public cli::DeviceSite {
 public:
  std::optional<cli::DeviceLocation> Locate(const InterfaceInfo& info) const override {
    return cli::DeviceLocation{1, info.deviceInstance};
  }
  bool MayOpen(const InterfaceInfo& info, std::string& fix) const override {
    if (!denied.contains(info.deviceInstance)) return true;
    fix = "Grant access.";
    return false;
  }
  std::string PortPath(const InterfaceInfo& info) const override {
    const auto port = ports.find(info.deviceInstance);
    return port != ports.end() ? port->second : std::string();
  }
  std::string SerialNumber(const InterfaceInfo& info) const override {
    const auto serial = serials.find(info.deviceInstance);
    return serial != serials.end() ? serial->second : std::string();
  }
  std::set<std::uint32_t> denied;
  std::map<std::uint32_t, std::string> ports;    // by device instance; none when absent
  std::map<std::uint32_t, std::string> serials;
};

// The tool over the emulator: virtual devices on a virtual bus, virtual
// time, a program folder of its own, and its two output streams captured.
class ToolTest : public ::testing::Test {
 public:  // the cases of a table arrange the fixture too
  ToolTest();

  // Runs `vexo-fwtool <arguments>` and answers its exit status.
  int Run(const std::vector<std::string>& arguments);

  // What a run may see of its output streams beyond the captured ones.
  struct Streams {
    std::ostream* out = nullptr;  // null: `out`
    bool errIsTerminal = false;
    bool outIsTerminal = false;
    std::function<int()> errColumns = {};
    std::function<std::string()> outFailure = {};
  };
  int RunWith(const std::vector<std::string>& arguments, const Streams& streams);

  VirtualDevice& PlugPaged(char variant = '4');
  VirtualDevice& PlugBlock(char variant = '4');
  // An image file for the paged device running variant '4' (0x1E000
  // bytes) or for the block device (0x4000 bytes), in the program's folder.
  std::filesystem::path PagedImage(const std::string& name = "paged.bin",
                                   const std::string& header = "vexv1.204");
  std::filesystem::path BlockImage(const std::string& name = "block.bin",
                                   const std::string& header = "vexv1.104");
  // The requests the device received that change its flash.
  static std::size_t PageWrites(const VirtualDevice& device);

  TempDir folder;
  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualToolTime time{bus};
  ScriptedSite site;
  MemoryMarkerStore markers;
  FixedExecutablePath program{folder.Path() / "vexo-fwtool"};
  std::int32_t instanceNumber = 1;
  // The marker as the tool shares it with other tools, when set.
  cli::SharedMarker* sharedMarker = nullptr;
  bool interrupted = false;
  std::ostringstream out;
  std::ostringstream err;
  std::deque<VirtualDevice> devices;
  // The driver the tool talks to instead of `driver`, when set (a test's
  // decorator of it).
  DriverPort* driverInUse = nullptr;
  // The list of interfaces the tool takes instead of `bus`, when set.
  InterfaceEnumerator* enumeratorInUse = nullptr;
  // The file operations the tool uses instead of the host's, when set.
  FileAccess* filesInUse = nullptr;
  // The user's update history, when a test keeps one; its records' clock.
  HistoryStore* history = nullptr;
  std::int64_t wallClockMs = 1797510896000;  // 2026-12-17T12:34:56.000Z
  // The demo's images: refused, as everywhere a real device may be.
  DemoImages demoImages = DemoImages::kRefused;
};

}  // namespace vexo::test
