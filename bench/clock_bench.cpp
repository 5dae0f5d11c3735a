// What the device sees of the program's clock: waits of 10 ms (the pause
// before every page) and 20 ms (before every verify read), on an idle
// machine and with every core kept busy by a process the benchmark starts.
// The boot code needs at least the pause between requests, so no wait may
// end before its length ("short", goal 0); how late the waits end is what
// the machine adds (goal: a mean of at most 100 µs when idle), and a wait
// must cost almost no processor time. Reported per run: the shortest wait,
// the median and the 99th percentile, the count shorter than asked, the
// mean lateness and the processor time per wait.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/steady_clock.h"

namespace vexo {
namespace {

constexpr double kMostIdleLatenessUs = 100;

double ThreadCpuUs() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) * 1e6 + static_cast<double>(used.tv_nsec) / 1e3;
}

// A child process that keeps every core busy until it is destroyed: one
// spinning thread per core. It dies with the benchmark, should the
// benchmark end without destroying it.
class CoreLoad {
 public:
  CoreLoad() {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < cores; ++i) std::thread(Spin).detach();
    Spin();
  }
  ~CoreLoad() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CoreLoad(const CoreLoad&) = delete;
  CoreLoad& operator=(const CoreLoad&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  [[noreturn]] static void Spin() {
    volatile std::uint64_t turns = 0;
    for (;;) turns = turns + 1;
  }

  pid_t pid_ = -1;
};

// The value below which `share` of the `sorted` values lie (the nearest
// rank, rounded down).
double Percentile(const std::vector<double>& sorted, double share) {
  const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

// Arguments: the wait in milliseconds, and 1 to load every core.
void BM_ClockWait(benchmark::State& state) {
  const auto ms = static_cast<std::uint32_t>(state.range(0));
  const bool loaded = state.range(1) != 0;
  std::optional<CoreLoad> load;
  if (loaded && !load.emplace().Started()) {
    state.SkipWithError("the load could not start");
    return;
  }
  const auto asked = std::chrono::milliseconds(ms);
  SteadyClock clock;
  std::vector<double> tookMs;
  tookMs.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t shorter = 0;
  double cpuUs = 0;
  for (auto _ : state) {
    const double cpuBefore = ThreadCpuUs();
    const auto start = std::chrono::steady_clock::now();
    clock.SleepMs(ms);
    const auto took = std::chrono::steady_clock::now() - start;
    cpuUs += ThreadCpuUs() - cpuBefore;
    if (took < asked) ++shorter;
    tookMs.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  load.reset();
  std::sort(tookMs.begin(), tookMs.end());
  const double count = static_cast<double>(tookMs.size());
  double sumMs = 0;
  for (const double took : tookMs) sumMs += took;
  const double lateUs = (sumMs / count - ms) * 1000.0;
  state.counters["min_ms"] = tookMs.front();
  state.counters["median_ms"] = Percentile(tookMs, 0.5);
  state.counters["p99_ms"] = Percentile(tookMs, 0.99);
  state.counters["short"] = static_cast<double>(shorter);
  state.counters["late_us"] = lateUs;
  state.counters["cpu_us"] = cpuUs / count;
  std::string label = loaded ? "cores loaded: " : "idle: ";
  label += shorter == 0 ? "none shorter than asked" : "SOME SHORTER THAN ASKED";
  if (!loaded) {
    label += lateUs <= kMostIdleLatenessUs ? ", mean lateness within 100 us"
                                           : ", MEAN LATENESS OVER 100 us";
  }
  state.SetLabel(label);
}
BENCHMARK(BM_ClockWait)
    ->ArgNames({"ms", "loaded"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockWait)
    ->ArgNames({"ms", "loaded"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexo
