// How long a catalogue scan of a folder of 200 candidate images takes.
#include <benchmark/benchmark.h>

#include "image/image_catalogue.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/memory_firmware_list.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

void BM_ScanCatalogue200(benchmark::State& state) {
  test::TempDir dir;
  for (int i = 0; i < 200; ++i) {
    // Images of the extended 0xE000 layout, the largest that paged devices list.
    dir.WriteFile("fw" + std::to_string(i) + ".bin", test::ImageFile(73746, 0x4009));
  }
  test::FixedExecutablePath program(dir.Path() / "vexo-updater");
  const FlashGeometry geometry{512, 0xE000, 16, 16, 16, false};
  auto area = ImageWorkArea::Allocate();
  LoadedImage image;
  test::MemoryFirmwareList list;

  for (auto _ : state) {
    ScanImageCatalogue(list, program, test::HostFileAccess(), geometry, *area, image);
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["entries"] = list.Count();
}
BENCHMARK(BM_ScanCatalogue200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexo
