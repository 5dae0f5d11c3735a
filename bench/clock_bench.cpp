// What a wait of the program's clock costs and how late it ends: the 10 ms
// that pace every page, and the 20 ms before every verify read. A wait must
// cost almost no processor time and end within 1% of its length on average.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "platform/linux/steady_clock.h"

namespace vexo {
namespace {

double ThreadCpuUs() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) * 1e6 + static_cast<double>(used.tv_nsec) / 1e3;
}

void BM_ClockWait(benchmark::State& state) {
  const auto ms = static_cast<std::uint32_t>(state.range(0));
  SteadyClock clock;
  double lateUs = 0;
  double cpuUs = 0;
  std::int64_t waits = 0;
  for (auto _ : state) {
    const double cpuBefore = ThreadCpuUs();
    const auto start = std::chrono::steady_clock::now();
    clock.SleepMs(ms);
    const auto took = std::chrono::steady_clock::now() - start;
    cpuUs += ThreadCpuUs() - cpuBefore;
    lateUs +=
        std::chrono::duration<double, std::micro>(took - std::chrono::milliseconds(ms)).count();
    ++waits;
  }
  const double count = static_cast<double>(waits);
  state.counters["late_us"] = lateUs / count;
  state.counters["late_%"] = 100.0 * lateUs / count / (1000.0 * ms);
  state.counters["cpu_us"] = cpuUs / count;
  state.counters["cpu_%"] = 100.0 * cpuUs / count / (1000.0 * ms);
}
BENCHMARK(BM_ClockWait)->Arg(10)->Arg(20)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexo
