/*
 * Checks the named shared counter behind instance numbers: a number is the count of attached
 * processes at the moment of attaching, it is kept after detaching, and the last detach removes
 * the counter from the store.
 */
#include "device/instance_counter.h"

#include <gtest/gtest.h>

#include "sim/memory_shared_counter.h"

namespace vexo::test {
namespace {

// Starts from -1 so a call that writes nothing would show.
std::int32_t NumberOf(const InstanceCounter& counter) {
  std::int32_t value = -1;
  counter.GetInstanceNumber(value);
  return value;
}

// Each InstanceCounter over its own holder stands for one process.
TEST(InstanceCounterTest, NumbersFollowTheProcessesAttached) {
  MemoryCounterStore store;
  MemorySharedCounter handleA(store), handleB(store), handleC(store);
  InstanceCounter first, second, third;

  first.Attach(handleA);
  second.Attach(handleB);
  EXPECT_EQ(NumberOf(first), 1);
  EXPECT_EQ(NumberOf(second), 2);

  // first detaching drops the count to 1, so third attaches as 2 while first keeps its own 1.
  first.Detach();
  EXPECT_EQ(NumberOf(first), 1);  // kept after detaching
  third.Attach(handleC);
  EXPECT_EQ(NumberOf(third), 2);

  // A process that is not alone still takes its count away.
  second.Detach();
  third.Detach();
  EXPECT_EQ(store.Find(kInstanceCounterName), nullptr);
}

TEST(InstanceCounterTest, ACounterThatCannotBeOpenedCountsNothing) {
  MemoryCounterStore store;
  MemorySharedCounter broken(store), other(store);
  broken.FailOpen(true);
  InstanceCounter failed, alone;
  failed.Attach(broken);
  std::int32_t value = -1;
  EXPECT_FALSE(failed.GetInstanceNumber(value));
  EXPECT_EQ(value, 0);
  alone.Attach(other);
  // The failed counter never added to the count, and its Detach takes nothing away: alone's 1
  // remains.
  failed.Detach();
  EXPECT_EQ(store.Find(kInstanceCounterName)->value, 1);
  alone.Detach();
}

TEST(InstanceCounterTest, TheProcessWideCounterAttachesAndDetaches) {
  MemoryCounterStore store;
  MemorySharedCounter handle(store);
  AttachInstanceCounter(handle);
  std::int32_t value = 0;
  EXPECT_TRUE(GetInstanceNumber(value));
  EXPECT_EQ(value, 1);
  DetachInstanceCounter();
  EXPECT_EQ(store.Find(kInstanceCounterName), nullptr);
}

}  // namespace
}  // namespace vexo::test
