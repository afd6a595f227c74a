/*
 * Tests the lock, condition, thread, atomic counter and bounded blocking queue, first for their
 * answers to misuse, then under contention. Contended tests count in plain ints, so a missing
 * exclusion or a doubled delivery shows as a wrong total once the threads are joined. Timed calls
 * are checked for the status they give on expiry, and the condition also for how long it waited.
 */
#include <numeric>
#include <thread>

#include "concurrent/kvr_swp_linked_blocking_queue.h"
#include "concurrent/thread/kvr_swp_thread.h"
#include "support/failing_allocation.h"
#include "support/test_env.h"

namespace {

// Asks from a fresh thread, because a reentrant lock would let its owner in again and so tell
// nothing. The thread is joined before the answer is read, and it gives back what it took.
bool anotherThreadCanTake(kvr_swp_Lock* lock) {
  bool taken = false;
  std::jthread([&] {
    EXPECT_EQ(kvr_swp_Lock_tryLock(lock, &taken), kOk);
    if (taken) kvr_swp_Lock_unlock(lock);
  }).join();
  return taken;
}

TEST(Lock, BothKindsExclude) {
  TestEnv env(4096);
  for (const int32_t kind : {kvr_swp_kReentrantLock, kvr_swp_kSpinLock}) {
    Scoped<kvr_swp_Lock> lock(&env);
    // An unknown kind is refused and leaves the lock uninitialised, which the next call confirms.
    EXPECT_EQ(kvr_swp_Lock_init(&lock, 7), kErrorUnsupported);
    EXPECT_EQ(kvr_swp_Lock_lock(&lock), kErrorState);
    ASSERT_EQ(kvr_swp_Lock_init(&lock, kind), kOk);
    // Only a lock that has a mutex needs memory from the environment; for the other kind the
    // stated size must be 0.
    EXPECT_EQ(kvr_swp_Lock_getBufferSize(kind), lock.mutex ? sizeof *lock.mutex : 0);

    int count = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        for (int step = 0; step < 5000; ++step) {
          const kvr_swp_LockGuard guard(&lock);
          ++count;
        }
      });
    }
    threads.clear();
    EXPECT_EQ(count, 20000);

    EXPECT_TRUE(anotherThreadCanTake(&lock));
    const kvr_swp_LockGuard outer(&lock);
    // A spin lock is left out here: its owner would wait for itself for ever.
    if (kind == kvr_swp_kReentrantLock) {
      EXPECT_EQ(kvr_swp_LockGuard(&lock).status(), kOk);
    }
    // The temporary guard has unlocked once by now, but the outer guard still holds the lock, so
    // the inner unlock must not have let others in.
    EXPECT_FALSE(anotherThreadCanTake(&lock));
  }
}

TEST(Condition, TimesOutNoEarlierThanAsked) {
  TestEnv env(4096);
  Scoped<kvr_swp_Lock> lock(&env);
  Scoped<kvr_swp_Condition> condition(&env);
  EXPECT_EQ(kvr_swp_Condition_signal(&condition), kErrorState);
  EXPECT_EQ(kvr_swp_Condition_signalAll(&condition), kOk);
  ASSERT_EQ(kvr_swp_Lock_init(&lock, kvr_swp_kReentrantLock), kOk);
  ASSERT_EQ(kvr_swp_Condition_init(&condition, &lock), kOk);

  const kvr_swp_LockGuard guard(&lock);
  // A negative time counts as already expired.
  EXPECT_EQ(kvr_swp_Condition_awaitMillis(&condition, -5), kErrorTimeout);
  const uint64_t start = kvr_swp_Env_getTick(&env);
  EXPECT_EQ(kvr_swp_Condition_awaitMillis(&condition, 20), kErrorTimeout);
  // Ticks are nanoseconds: the 20 ms wait must last more than 19,000,000 of them, which leaves 1
  // ms for rounding.
  EXPECT_GT(kvr_swp_Env_getTick(&env) - start, 19'000'000u);
}

TEST(Thread, HandsItsStatusToOneJoin) {
  Scoped<kvr_swp_Thread> thread(nullptr);
  const auto fail = [](void*) { return kErrorMemory; };
  ASSERT_EQ(kvr_swp_Thread_start(&thread, fail, nullptr), kOk);
  // Refused until the thread is joined, even if its body has already ended.
  EXPECT_EQ(kvr_swp_Thread_start(&thread, fail, nullptr), kErrorState);
  EXPECT_EQ(kvr_swp_Thread_join(&thread), kErrorMemory);
  // The first join took the status, so this one finds nothing to wait for and nothing to report.
  EXPECT_EQ(kvr_swp_Thread_join(&thread), kOk);

  LibraryStatus result = kOk;
  ASSERT_EQ(kvr_swp_Thread_start(&thread, fail, nullptr), kOk);
  // Here the return value speaks of the join itself, and the body's status arrives through the
  // pointer.
  EXPECT_EQ(kvr_swp_Thread_join2(&thread, &result), kOk);
  EXPECT_EQ(result, kErrorMemory);
}

TEST(AtomicInt32, Wraps) {
  kvr_swp_AtomicInt32 counter = INT32_MAX;
  EXPECT_EQ(kvr_swp_AtomicInt32_incrementAndGet(&counter), INT32_MIN);
  EXPECT_EQ(kvr_swp_AtomicInt32_decrementAndGet(&counter), INT32_MAX);
  EXPECT_EQ(kvr_swp_AtomicInt32_getAndSet(&counter, 0), INT32_MAX);
}

TEST(BlockingQueue, DeliversEachItemOnce) {
  constexpr int kPairs = 3, kItemsEach = 2000;
  TestEnv env(4096);
  // Both capacities are below the six threads, so producers and consumers keep having to wait for
  // each other.
  for (const int32_t capacity : {1, 5}) {
    Scoped<kvr_swp_LinkedBlockingQueue> queue(&env);
    ASSERT_EQ(kvr_swp_LinkedBlockingQueue_init(&queue, capacity), kOk);
    // Each queued item is a pointer to its own counter, so taking it and counting it need no
    // lookup.
    std::vector<int> deliveries(kPairs * kItemsEach);
    std::vector<std::jthread> threads;
    for (int pair = 0; pair < kPairs; ++pair) {
      threads.emplace_back([&, pair] {
        for (int i = 0; i < kItemsEach; ++i)
          kvr_swp_LinkedBlockingQueue_put(&queue, &deliveries[pair * kItemsEach + i]);
      });
      threads.emplace_back([&] {
        for (int i = 0; i < kItemsEach; ++i) ++*static_cast<int*>(kvr_swp_LinkedBlockingQueue_take(&queue));
      });
    }
    threads.clear();
    EXPECT_EQ(deliveries, std::vector(deliveries.size(), 1));
  }
}

TEST(BlockingQueue, KeepsOrderAndItsBounds) {
  TestEnv env(4096);
  Scoped<kvr_swp_LinkedBlockingQueue> queue(&env);
  int items[3];
  // Each failed init must leave a queue that refuses offers. The last pass succeeds and leaves the
  // first item queued for the steps below.
  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = kvr_swp_LinkedBlockingQueue_init(&queue, 2);
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_EQ(kvr_swp_LinkedBlockingQueue_offer(&queue, &items[0]), status == kOk);
  });
  // Null is refused as an item because poll returns null to say that the queue is empty.
  EXPECT_FALSE(kvr_swp_LinkedBlockingQueue_put(&queue, nullptr));
  EXPECT_TRUE(kvr_swp_LinkedBlockingQueue_offerMillis(&queue, &items[1], 5));
  EXPECT_FALSE(kvr_swp_LinkedBlockingQueue_offerMillis(&queue, &items[2], 5));
  EXPECT_EQ(kvr_swp_LinkedBlockingQueue_size(&queue), kvr_swp_LinkedBlockingQueue_getCapacity(&queue));
  // Destruction is refused while items are queued, and the polls below show that it left them in
  // place.
  EXPECT_EQ(kvr_swp_destruct_LinkedBlockingQueue(&queue), kErrorState);
  EXPECT_EQ(kvr_swp_LinkedBlockingQueue_poll(&queue), &items[0]);
  EXPECT_EQ(kvr_swp_LinkedBlockingQueue_pollMillis(&queue, 5), &items[1]);
  EXPECT_EQ(kvr_swp_LinkedBlockingQueue_pollMillis(&queue, 5), nullptr);
}

}  // namespace
