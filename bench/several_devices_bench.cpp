// The 240-page paged image written to 1, 2, 4, 8 and 16 emulated devices at
// once by `vexo-fwtool write --all`, in-process with the real clock: each
// device alone on a bus of its own, as each device's run has ports of its
// own. Reported per run: "wall_ms" (the whole command: start-up, write, read
// back, restart and return), "cpu_ms_per_device" (the process's CPU time,
// every thread, over the devices), "rss_extra_mb_per_device" (the peak
// resident memory during the run above the resident memory before it, over
// the devices beyond the first). The memory a case takes depends on what
// ran before it in the same process: bench/several_fresh.sh runs each case
// in a process of its own. The devices' list is the emulator's, not the
// platform's: the whole stack (bench/whole_stack.py) measures that.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bus_notices.h"
#include "cli/run_tool.h"
#include "platform/linux/steady_clock.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/several_worlds.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

// One device on a bus of its own; its interface path names its place.
struct World {
  World(int at, cli::DeviceSite& sharedSite) : place(at), site(sharedSite) {
    bus.SetTimeSource([this] { return clock.NowMs(); });
    bus.Plug(device, "dev" + std::to_string(place));
    bus.RunDue(clock.NowMs());
  }
  int place;
  cli::DeviceSite& site;
  SteadyClock clock;
  VirtualDevice device{DeviceKind::kPaged, '4'};
  VirtualBus bus;
  VirtualDriver driver{bus};
  BusNotices notices{bus, clock};
};

// Hands a world's own ports to the thread of its device's run.
class Borrowed final : public cli::DevicePorts {
 public:
  explicit Borrowed(World& world) : world_(world) {}
  DriverPort& Driver() override { return world_.driver; }
  InterfaceEnumerator& Enumerator() override { return world_.bus; }
  cli::DeviceNotices& Notices() override { return world_.notices; }
  Clock& DeviceClock() override { return world_.clock; }
  cli::DeviceSite& Site() override { return world_.site; }

 private:
  World& world_;
};

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// The CPU time of the process (RUSAGE_SELF) or of the calling thread.
double CpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_WriteAllAtOnce(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  test::TempDir folder;
  const std::string image =
      folder.WriteFile("paged.bin", test::ImageFile(9 + 0x1E000, 0, "vexv1.204")).string();
  test::PlaceSite site;
  std::deque<World> worlds;
  for (int place = 1; place <= count; ++place) worlds.emplace_back(place, site);
  test::AllWorlds<std::deque<World>> all(worlds);
  test::MemoryMarkerStore markers;
  test::FixedExecutablePath program{folder.Path() / "vexo-fwtool"};
  std::ostringstream out;
  std::ostringstream err;
  const cli::CliPlatform platform{
      .driver = worlds.front().driver,
      .enumerator = all,
      .notices = worlds.front().notices,
      .site = site,
      .markers = markers,
      .clock = worlds.front().clock,
      .executable = program,
      .files = test::HostFileAccess(),
      .getInstanceNumber =
          [](std::int32_t& value) {
            value = 1;
            return true;
          },
      .interrupted = [] { return false; },
      .out = out,
      .err = err,
      .devicePorts = [&worlds](const InterfaceInfo& info) -> std::unique_ptr<cli::DevicePorts> {
        return std::make_unique<Borrowed>(
            worlds[static_cast<std::size_t>(test::PlaceSite::Place(info) - 1)]);
      },
  };
  const std::vector<cli::CliArgument> arguments{"write", "--all", "--allow-reinstall", image};
  double wallMs = 0;
  double cpuMs = 0;
  double extraMb = 0;
  for (auto _ : state) {
    out.str("");
    err.str("");
    const double before = ResidentMb();
    std::atomic<bool> running{true};
    double peak = before;
    double samplerMs = 0;  // not the tool's: taken off its CPU time
    std::thread sampler([&] {
      while (running) {
        peak = std::max(peak, ResidentMb());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      samplerMs = CpuMs(RUSAGE_THREAD);
    });
    const double cpuStart = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    const int status = cli::RunTool(platform, arguments);
    wallMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    running = false;
    sampler.join();
    cpuMs += CpuMs() - cpuStart - samplerMs;
    extraMb += peak - before;
    if (status != 0) state.SkipWithError(("write --all failed: " + err.str()).c_str());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallMs / runs;
  state.counters["cpu_ms_per_device"] = cpuMs / runs / count;
  state.counters["rss_extra_mb_per_device"] = count > 1 ? extraMb / runs / (count - 1) : 0;
  state.counters["rss_extra_mb"] = extraMb / runs;
}

BENCHMARK(BM_WriteAllAtOnce)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexo

BENCHMARK_MAIN();
