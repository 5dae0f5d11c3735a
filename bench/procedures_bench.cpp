// How much time a paged write and a verify of 240 pages take above their
// fixed waits (10 ms before each page written, 20 ms before each page
// verified), against the in-process emulator with a real clock. The time
// above the waits must stay within 2% of them. The pauses are what the
// device's boot code needs between requests: none may end before its length,
// so a write's pauses sum to at least 2.4 s and a verify's to 4.8 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app/fw_updater_dlg.h"
#include "app/own_version.h"
#include "platform/linux/file_history_store.h"
#include "counting_clock.h"
#include "device/device_listener.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/fake_main_window.h"
#include "support/fake_prompt_window.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "support/test_listener_host.h"
#include "support/virtual_event_loop.h"

namespace vexo {
namespace {

constexpr std::size_t kPages = 240;
constexpr double kAllowedOverhead = 0.02;

// The controller with the paged device running variant '4' (0x1E000 bytes,
// 240 pages) accepted and an image of its variant loaded. The windows are
// the test fakes (their loop only carries messages); the clock is real.
class Bench {
 public:
  // `history`: where the handlers record their procedures; null: nowhere.
  explicit Bench(UpdateHistory* history = nullptr)
      : ports{view,
              prompts,
              UiServices{clock, keys},
              ListenerPorts{bus, driver, host},
              markers,
              executable,
              test::HostFileAccess(),
              [](std::int32_t& number) {
                number = 1;
                return true;
              },
              &GetOwnVersionText} {
    folder.WriteFile("fw.bin", test::ImageFile(9 + 0x1E000, 0, "vexv1.234"));
    ports.history = WindowHistoryPorts(history, "bench");
    bus.Plug(device);
    controller = std::make_unique<CFWUpdaterDlg>(ports);
    view.Attach(*controller);
    controller->OnInitDialog();
  }
  ~Bench() { controller.reset(); }

  bool Ready() const {
    return controller->GetCurrentDevice() != nullptr && controller->GetLoadedImage().length != 0;
  }
  CFWUpdaterDlg& Controller() { return *controller; }
  const CountingClock& RealClock() const { return clock; }
  // Puts the loaded image into the device's flash, as a write would.
  void PutImageInFlash() {
    const auto image = controller->GetWorkArea()->ImageRegion();
    device.WriteFlash(16, image.first(kPages * 512));
  }

 private:
  test::VirtualEventLoop loop;
  test::FakeMainWindow view{loop};
  test::FakePromptFactory prompts{loop};
  CountingClock clock;
  test::ScriptedKeys keys;
  test::TestListenerHost host{loop};
  VirtualDevice device{DeviceKind::kPaged, '4'};
  VirtualBus bus;
  VirtualDriver driver{bus};
  test::MemoryMarkerStore markers;
  test::TempDir folder;
  test::FixedExecutablePath executable{folder.Path() / "vexo-updater"};
  ControllerPorts ports;
  std::unique_ptr<CFWUpdaterDlg> controller;
};

// Runs `procedure` once per iteration and reports the time above the waits
// as a share of them; and, apart, the share spent outside the clock's
// sleeps, which a busy machine's late wake-ups do not inflate. It also
// reports what the device saw of the `pauseMs` pauses, one before each page:
// the least real sum of a run's pauses against their nominal sum, the
// shortest pause and the count that ended before their length.
void MeasureAboveWaits(benchmark::State& state, std::uint32_t pauseMs,
                       const std::function<bool(CFWUpdaterDlg&)>& procedure,
                       UpdateHistory* history = nullptr) {
  const double waitsMs = static_cast<double>(kPages * pauseMs);
  Bench bench(history);
  bench.PutImageInFlash();
  if (!bench.Ready()) {
    state.SkipWithError("the device or the image is missing");
    return;
  }
  double totalMs = 0;
  double leastPausesMs = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const double pausedBefore = bench.RealClock().PausesOf(pauseMs).sumMs;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = procedure(bench.Controller());
    totalMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    leastPausesMs =
        std::min(leastPausesMs, bench.RealClock().PausesOf(pauseMs).sumMs - pausedBefore);
    if (!ok) state.SkipWithError("the procedure failed");
  }
  const double iterations = static_cast<double>(state.iterations());
  const double overhead = (totalMs / iterations - waitsMs) / waitsMs;
  const double outsideClock = (totalMs - bench.RealClock().SleptMs()) / iterations / waitsMs;
  const PauseRecord pauses = bench.RealClock().PausesOf(pauseMs);
  const std::size_t shortPauses = bench.RealClock().ShortPauses();
  state.counters["waits_ms"] = waitsMs;
  state.counters["above_waits_pct"] = overhead * 100.0;
  state.counters["outside_clock_pct"] = outsideClock * 100.0;
  state.counters["pauses_ms"] = leastPausesMs;
  state.counters["min_pause_ms"] = pauses.shortestMs;
  state.counters["short_pauses"] = static_cast<double>(shortPauses);
  std::string label =
      overhead <= kAllowedOverhead ? "within 2% of the waits" : "MORE THAN 2% above the waits";
  label += leastPausesMs >= waitsMs ? "; pauses at least their sum" : "; PAUSES UNDER THEIR SUM";
  label += shortPauses == 0 ? ", none short" : ", SOME PAUSES SHORT";
  state.SetLabel(label);
}

void BM_PagedWrite240Pages(benchmark::State& state) {
  MeasureAboveWaits(state, 10, [](CFWUpdaterDlg& controller) { return controller.WritePaged(); });
}
BENCHMARK(BM_PagedWrite240Pages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Verify240Pages(benchmark::State& state) {
  MeasureAboveWaits(state, 20, [](CFWUpdaterDlg& controller) {
    controller.GetWorkArea()->CopyImageToReference();
    return controller.VerifyFirmware(true);
  });
}
BENCHMARK(BM_Verify240Pages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's write command, as the user starts it (the closing question
// answered No): without an update history (0) and recording into a history
// file in a temporary folder (1), hashing the image file and appending a
// synced line. The two should differ by no more than the noise.
void BM_PagedWriteCommand(benchmark::State& state) {
  const test::TempDir historyFolder;
  FileHistoryStore store(historyFolder.Path() / "vexo-updater");
  MeasureAboveWaits(
      state, 10,
      [](CFWUpdaterDlg& controller) {
        controller.OnWriteFirmware();
        return controller.GetCurrentDevice() != nullptr;
      },
      state.range(0) != 0 ? &store : nullptr);
}
BENCHMARK(BM_PagedWriteCommand)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexo
