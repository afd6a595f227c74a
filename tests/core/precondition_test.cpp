// The rules that comments state for callers, which the sanitizer presets and debug builds check and release does not.
#include <gtest/gtest.h>

#include <thread>

#include "collection/kvr_swp_priority_queue.h"
#include "concurrent/kvr_swp_pel_side_task.h"
#include "core/kvr_swp_heap2.h"
#include "core/precondition.h"
#include "core/spin.h"
#include "support/broken_rules.h"
#include "support/test_env.h"

namespace {

TEST(Preconditions, AreEvaluatedOnlyWhereTheyAreChecked) {
  int evaluations = 0;
  KVR_EXPECTS(++evaluations == 1);
  EXPECT_EQ(evaluations, kPreconditionsChecked ? 1 : 0);
}

#ifndef KVR_PRECONDITIONS_CHECKED
// In release a check is no code at all: one that only a running program could evaluate, and that is broken, leaves a
// function that the compiler runs.
bool isPositive(int value) { return value > 0; }
constexpr int halved(int value) {
  KVR_EXPECTS(isPositive(value));
  return value / 2;
}
static_assert(halved(-4) == -2);
#endif

TEST(Preconditions, TrapTheFoundationsRules) {
  if (!kPreconditionsChecked) GTEST_SKIP() << kWherePreconditionsAreChecked;
  expectEachTraps({
      {"a spin lock is not recursive",
       [] {
         std::atomic<uint32_t> word = 0;
         spinLock(word);
         spinLock(word);
       }},
      {"only the holder lets go of a spin lock",
       [] {
         std::atomic<uint32_t> word = 0;
         spinUnlock(word);
       }},
      {"neither heap may be in use while they are swapped",
       [] {
         alignas(16) static std::byte buffers[2][256];
         kvr_swp_Heap2 a, b;
         kvr_swp_construct_Heap2(&a, buffers[0], sizeof buffers[0]);
         kvr_swp_construct_Heap2(&b, buffers[1], sizeof buffers[1]);
         spinLock(a.lock);
         kvr_swp_swap_Heap2(&a, &b);
       }},
      {"a priority queue's front is taken from one that is not empty",
       [] {
         TestEnv env;
         struct Entry {
           int32_t priority, value;
         };
         kvr_swp_PriorityQueueOf<Entry> queue(&env);
         queue.take();
       }},
      {"a side task starts again only after finish",
       [] {
         kvr_swp_PelSideTask task;
         auto body = [] { return kOk; };
         task.start(nullptr, body);
         task.start(nullptr, body);
       }},
  });
}

// Where they are not checked, the same calls go on as before: a lock held by another thread is let go.
TEST(Preconditions, LeaveReleaseAsItWas) {
  if (kPreconditionsChecked) GTEST_SKIP() << "the checks are on";
  std::atomic<uint32_t> word = 0;
  spinLock(word);
  EXPECT_EQ(word.load(), 1u);
  std::thread([&] { spinUnlock(word); }).join();
  EXPECT_EQ(word.load(), 0u);
}

}  // namespace
