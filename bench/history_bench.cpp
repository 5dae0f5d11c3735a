// What recording one procedure costs on its own: the SHA-256 of an image
// file of the largest layout (0x1E000 bytes and its header), one record
// encoded, and one record appended and synced to a history file.
#include <benchmark/benchmark.h>

#include <vector>

#include "history/history_line.h"
#include "image/sha256.h"
#include "platform/linux/file_history_store.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

UpdateRecord TypicalRecord() {
  UpdateRecord record;
  record.time = "2026-12-17T12:34:56.789Z";
  record.durationMs = 2431;
  record.frontend = "vexo-fwtool";
  record.frontendVersion = "1.0.0.0";
  record.procedure = "write";
  record.devicePath = "/dev/bus/usb/001/004";
  record.deviceLocation = "001:004";
  record.deviceKind = "paged";
  record.versionOld = "1.0.0(k4)";
  record.versionNew = "1.2.0(k4)";
  record.fileName = "vexo-demo-1.2.0.bin";
  record.fileSize = 9 + 0x1E000;
  record.fileSha256 = std::string(64, 'a');
  record.success = true;
  record.message = "Update successful.\r\nQuit Firmware Updater now ?";
  return record;
}

void BM_ImageSha256(benchmark::State& state) {
  const std::vector<std::uint8_t> image(9 + 0x1E000, 0x5A);
  for (auto _ : state) {
    Sha256 digest;
    digest.Update(image);
    benchmark::DoNotOptimize(digest.FinishHex());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ImageSha256)->Unit(benchmark::kMillisecond);

void BM_EncodeRecord(benchmark::State& state) {
  const UpdateRecord record = TypicalRecord();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeHistoryLine(record));
}
BENCHMARK(BM_EncodeRecord)->Unit(benchmark::kMicrosecond);

// Locked, written and synced; the file is rotated now and then.
void BM_AppendRecord(benchmark::State& state) {
  const test::TempDir folder;
  FileHistoryStore store(folder.Path() / "vexo-updater");
  const UpdateRecord record = TypicalRecord();
  for (auto _ : state) {
    if (!store.Append(record)) state.SkipWithError("the record was not appended");
  }
}
BENCHMARK(BM_AppendRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexo
