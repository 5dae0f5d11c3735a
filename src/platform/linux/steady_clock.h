#pragma once

#include "app/ui_services.h"

namespace vexo {

// Real time. The system's sleep overshoots by a fraction of a millisecond
// each time, over 1% of the 10 ms that pace every page: this clock sleeps
// most of a wait and spins its last millisecond, so that the transfers keep
// the pace they are given. Sleeps block the thread and dispatch nothing.
class SteadyClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override;
  std::uint64_t NowMs() const override;
};

}  // namespace vexo
