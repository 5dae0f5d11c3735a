#include "platform/linux/steady_clock.h"

#include <chrono>
#include <thread>

namespace vexo {
namespace {

constexpr std::chrono::milliseconds kSpin{1};

}  // namespace

void SteadyClock::SleepMs(std::uint32_t ms) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(ms);
  if (std::chrono::milliseconds(ms) > kSpin) std::this_thread::sleep_until(deadline - kSpin);
  while (steady_clock::now() < deadline) {
  }
}

std::uint64_t SteadyClock::NowMs() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace vexo
