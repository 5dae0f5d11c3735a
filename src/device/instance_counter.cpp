#include "device/instance_counter.h"

namespace vexo {

void InstanceCounter::Attach(SharedCounter& counter) {
  Detach();  // attaching twice must not leave a count behind
  instanceNumber_ = 0;
  if (!counter.Open(kInstanceCounterName)) return;
  std::int32_t value = 0;
  if (!counter.Increment(value)) {
    counter.Close();
    return;
  }
  counter_ = &counter;
  instanceNumber_ = value;  // the value of this process's own increment, not a later read
}

bool InstanceCounter::GetInstanceNumber(std::int32_t& value) const {
  value = instanceNumber_;
  return instanceNumber_ != 0;
}

void InstanceCounter::Detach() {
  if (counter_ == nullptr) return;
  std::int32_t ignored = 0;
  counter_->Decrement(ignored);
  counter_->Close();
  counter_ = nullptr;
}

namespace {

InstanceCounter& ProcessCounter() {
  static InstanceCounter counter;
  return counter;
}

}  // namespace

void AttachInstanceCounter(SharedCounter& counter) { ProcessCounter().Attach(counter); }

bool GetInstanceNumber(std::int32_t& value) { return ProcessCounter().GetInstanceNumber(value); }

void DetachInstanceCounter() { ProcessCounter().Detach(); }

}  // namespace vexo
