// How long the window takes to list a folder of 20,000 images: the catalogue
// scan from the disk into the Qt window's sorted drop-down list. Must stay
// under a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <string>

#include "combo_firmware_list.h"
#include "image/image_catalogue.h"
#include "main_dialog.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

constexpr int kImages = 20000;

// The window's controller is not needed to fill its list.
class NoEvents final : public MainWindowEvents {
 public:
  bool OnInitDialog() override { return true; }
  void OnButtonClicked(ControlId) override {}
  void OnSelectionChange(ControlId) override {}
  void OnSysCommand(std::uint32_t) override {}
};

// Names in no particular order, as a directory search returns them.
std::string ImageName(int i) {
  return "fw-" + std::to_string((i * 7919) % kImages) + (i % 2 != 0 ? ".bin" : ".BIN");
}

void BM_WindowListsImages(benchmark::State& state) {
  test::TempDir dir;
  const std::vector<std::uint8_t> image = test::ImageFile(14345);
  for (int i = 0; i < kImages; ++i) dir.WriteFile(ImageName(i), image);
  test::FixedExecutablePath program(dir.Path() / "vexo-updater");
  auto area = ImageWorkArea::Allocate();
  LoadedImage loaded;
  NoEvents events;
  MainDialog window(events);
  ComboFirmwareList list;
  list.Attach(&window.FirmwareCombo());

  for (auto _ : state) {
    ScanImageCatalogue(list, program, test::HostFileAccess(), kDefaultGeometry, *area, loaded);
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["entries"] = list.Count();
  if (list.Count() != kImages) state.SkipWithError("not every image was listed");
}
BENCHMARK(BM_WindowListsImages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The list alone: 20,000 entries added in the order above.
void BM_WindowListInsertsEntries(benchmark::State& state) {
  NoEvents events;
  MainDialog window(events);
  ComboFirmwareList list;
  list.Attach(&window.FirmwareCombo());
  for (auto _ : state) {
    list.Clear();
    for (int i = 0; i < kImages; ++i) list.AddEntry(ImageName(i) + " (version 1.2.3(kA))");
  }
  state.counters["entries"] = list.Count();
}
BENCHMARK(BM_WindowListInsertsEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vexo

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
