// One paged write of 240 pages, start-up to end, through each front end on
// the same in-process emulated device with the real clock: the window (the
// Qt views, drawn offscreen, the closing question answered Yes as soon as
// it shows) and the command-line tool (its terminal views, progress lines
// into a string). The procedures are the same; what differs is how the
// progress, the messages and the question reach the user. Apart from the
// whole run, "write_ms" is the write itself: from its first pause before a
// page to its closing question; "min_pause_ms" and "short_pauses" are what
// the device saw of the pauses.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/fw_updater_dlg.h"
#include "bus_notices.h"
#include "cli/commands/command_run.h"
#include "counting_clock.h"
#include "qt_listener_host.h"
#include "qt_main_window_view.h"
#include "qt_prompt_window.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

// The real clock, noting when the first pause of a run began and how every
// pause really lasted.
class PauseNotingClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override {
    if (!firstPause) firstPause = std::chrono::steady_clock::now();
    clock_.SleepMs(ms);
  }
  std::uint64_t NowMs() const override { return clock_.NowMs(); }
  const CountingClock& Pauses() const { return clock_; }
  std::optional<std::chrono::steady_clock::time_point> firstPause;

 private:
  CountingClock clock_;
};

// An output stream that notes when the closing question reaches it.
class QuestionNotingBuffer final : public std::stringbuf {
 public:
  std::optional<std::chrono::steady_clock::time_point> asked;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (!asked && std::string_view(text, static_cast<std::size_t>(count)).find("Quit") !=
                      std::string_view::npos) {
      asked = std::chrono::steady_clock::now();
    }
    return std::stringbuf::xsputn(text, count);
  }
};

class SameDevice {
 public:
  SameDevice() {
    folder.WriteFile("fw.bin", test::ImageFile(9 + 0x1E000, 0, "vexv1.234"));
    bus.SetTimeSource([this] { return clock.NowMs(); });
  }
  // A fresh device, as if just plugged in.
  void Plug() {
    if (bus.IsPresent(device)) bus.Unplug(device);
    bus.RunDue(clock.NowMs());
    bus.Plug(device);
    bus.RunDue(clock.NowMs());
  }

  PauseNotingClock clock;
  VirtualDevice device{DeviceKind::kPaged, '4'};
  VirtualBus bus;
  VirtualDriver driver{bus};
  test::MemoryMarkerStore markers;
  test::TempDir folder;
  test::FixedExecutablePath program{folder.Path() / "vexo-updater"};
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double MsBetween(const std::optional<std::chrono::steady_clock::time_point>& start,
                 const std::optional<std::chrono::steady_clock::time_point>& end) {
  if (!start || !end) return 0;
  return std::chrono::duration<double, std::milli>(*end - *start).count();
}

// What the device saw of the runs' pauses: the shortest of the 10 ms pauses
// before the pages, and how many pauses of any length ended before their
// length (the boot code needs at least the pause: the goal is none).
void ReportPauses(benchmark::State& state, const CountingClock& pauses) {
  state.counters["min_pause_ms"] = pauses.PausesOf(10).shortestMs;
  state.counters["short_pauses"] = static_cast<double>(pauses.ShortPauses());
}

void BM_PagedWriteThroughTheWindow(benchmark::State& state) {
  SameDevice same;
  QtMainWindowView view;
  QtListenerHost host(-1, {});
  QtPromptFactory prompts(view, &host);
  test::ScriptedKeys keys;
  const ControllerPorts ports{view,
                              prompts,
                              UiServices{same.clock, keys},
                              ListenerPorts{same.bus, same.driver, host},
                              same.markers,
                              same.program,
                              test::HostFileAccess(),
                              [](std::int32_t& number) {
                                number = 1;
                                return true;
                              },
                              {}};
  double writeMs = 0;
  for (auto _ : state) {
    same.Plug();
    same.clock.firstPause.reset();
    std::optional<std::chrono::steady_clock::time_point> asked;
    const auto start = std::chrono::steady_clock::now();
    CFWUpdaterDlg controller(ports);
    QTimer::singleShot(0, [&] { controller.OnWriteFirmware(); });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (!asked) asked = std::chrono::steady_clock::now();
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
      }
    });
    answer.start(1);
    controller.RunModal();
    state.SetIterationTime(MsSince(start) / 1000.0);
    writeMs += MsBetween(same.clock.firstPause, asked);
  }
  state.counters["write_ms"] = writeMs / static_cast<double>(state.iterations());
  ReportPauses(state, same.clock.Pauses());
}
BENCHMARK(BM_PagedWriteThroughTheWindow)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_PagedWriteThroughTheTool(benchmark::State& state) {
  SameDevice same;
  BusNotices notices(same.bus, same.clock);
  struct AnySite final : cli::DeviceSite {
    std::optional<cli::DeviceLocation> Locate(const InterfaceInfo& info) const override {
      return cli::DeviceLocation{1, info.deviceInstance};
    }
    bool MayOpen(const InterfaceInfo&, std::string&) const override { return true; }
  } anySite;

  QuestionNotingBuffer outBuffer;
  std::ostream out(&outBuffer);
  std::ostringstream err;
  const cli::CliPlatform platform{
      .driver = same.driver,
      .enumerator = same.bus,
      .notices = notices,
      .site = anySite,
      .markers = same.markers,
      .clock = same.clock,
      .executable = same.program,
      .files = test::HostFileAccess(),
      .getInstanceNumber =
          [](std::int32_t& number) {
            number = 1;
            return true;
          },
      .interrupted = [] { return false; },
      .out = out,
      .err = err,
  };
  cli::CliOptions options;
  options.command = cli::CommandKind::kWrite;
  options.argument = (same.folder.Path() / "fw.bin").string();
  options.argumentPath = same.folder.Path() / "fw.bin";
  double writeMs = 0;
  for (auto _ : state) {
    same.Plug();
    same.clock.firstPause.reset();
    outBuffer.asked.reset();
    const auto start = std::chrono::steady_clock::now();
    const cli::ExitStatus status = cli::CommandRun(platform, options).Run();
    state.SetIterationTime(MsSince(start) / 1000.0);
    writeMs += MsBetween(same.clock.firstPause, outBuffer.asked);
    if (status != cli::ExitStatus::kDone) state.SkipWithError(err.str().c_str());
  }
  state.counters["write_ms"] = writeMs / static_cast<double>(state.iterations());
  ReportPauses(state, same.clock.Pauses());
}
BENCHMARK(BM_PagedWriteThroughTheTool)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
