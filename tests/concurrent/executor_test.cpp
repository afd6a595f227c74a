/*
 * Checks the parallel executor with its own workers, with a caller that helps, with the caller
 * alone and on a separate work queue. The fixture sets the executor up for the mode before
 * initialising it. The tests then fork small tasks that count their runs, and compare the counts
 * and the joined status with the forks that were accepted, since a full executor may refuse some.
 * Two tests outside the fixture handle tasks directly and look at the processors the threads run
 * on.
 */
#include <algorithm>
#include <array>
#include <span>
#include <thread>

#include "concurrent/kvr_swp_parallel_executor.h"
#include "concurrent/processors.h"
#include "support/failing_allocation.h"
#include "support/test_env.h"

namespace {

// Small, so that the loops of 30 forks outrun it.
constexpr int32_t kCapacity = 4;

// Forked by value: the fixture passes temporaries that are gone before the task need run, so the
// executor must keep its own copy. The counter that `runs` points to has to outlive the task.
struct Job {
  int* runs;
  LibraryStatus status;
};

LibraryStatus runJob(void* block) {
  const Job& job = *static_cast<Job*>(block);
  // Twice the pause between forks in the tests below, so that tasks pile up on a single thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++*job.runs;
  return job.status;
}

enum Mode { kWorkersOnly, kCallerHelps, kCallerAlone, kWorkQueue };

class Executor : public testing::TestWithParam<Mode> {
 protected:
  Executor() {
    executor.threadCount = GetParam() == kCallerAlone ? 0 : 3;
    executor.callerTakesPart = GetParam() == kCallerHelps || GetParam() == kCallerAlone;
    if (GetParam() == kWorkQueue) {
      pel.params = {.numberOfWorkers = 2, .callerTakesPart = false, .waitMillis = 1};
      EXPECT_EQ(kvr_swp_Pel_init(&pel), kOk);
      executor.workQueue = &pel;
    }
    EXPECT_EQ(kvr_swp_ParallelExecutor_init(&executor, 8, kCapacity), kOk);
  }

  LibraryStatus fork(const Job& job) { return kvr_swp_ParallelExecutor_fork(&executor, runJob, &job, sizeof job); }

  TestEnv env{1 << 16};
  // Declared between the heap and the executor, so that destruction takes the executor first, then
  // the queue it draws on, and the heap last.
  Scoped<kvr_swp_Pel> pel{&env};
  Scoped<kvr_swp_ParallelExecutor> executor{&env};
};

INSTANTIATE_TEST_SUITE_P(, Executor, testing::Values(kWorkersOnly, kCallerHelps, kCallerAlone, kWorkQueue));

TEST_P(Executor, JoinReportsEveryAcceptedForkEvenBeyondTheCapacity) {
  for (int round = 0; round < 3; ++round) {
    std::vector<int> runs(30), accepted;
    for (int& count : runs) {
      // The second job reports the error. It comes early enough to fit the capacity, so its fork
      // is accepted and the join has an error to return.
      accepted.push_back(fork({&count, &count == &runs[1] ? kErrorData : kOk}) == kOk);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(kvr_swp_ParallelExecutor_join(&executor), kErrorData);
    // An accepted job ran exactly once and a refused one not at all.
    EXPECT_EQ(runs, accepted);
    EXPECT_GE(std::ranges::count(accepted, 1), kvr_swp_ParallelExecutor_getCapacity(&executor));
    // The first join used up the error, so one with nothing new to report succeeds.
    EXPECT_EQ(kvr_swp_ParallelExecutor_join(&executor), kOk);
  }
}

TEST_P(Executor, JoinWaitsForWhatTheTasksFork) {
  struct Link {
    kvr_swp_ParallelExecutor* executor;
    int* left;

    static LibraryStatus run(void* block) {
      const Link& link = *static_cast<Link*>(block);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The successor is forked from the running task's own block. The counter needs no lock,
      // because a task is done with it before its successor exists. Starting from 4, the tasks
      // leave 3, 2, 1 and 0, and the last one returns the error.
      return --*link.left > 0 ? kvr_swp_ParallelExecutor_fork(link.executor, run, &link, sizeof link) : kErrorData;
    }
  };
  // No more links than the capacity, so no fork is refused even if finished tasks keep their
  // places until the join.
  int left = kCapacity;
  const Link first = {&executor, &left};
  ASSERT_EQ(kvr_swp_ParallelExecutor_fork(&executor, Link::run, &first, sizeof first), kOk);
  EXPECT_EQ(kvr_swp_ParallelExecutor_join(&executor), kErrorData);
  EXPECT_EQ(left, 0);
}

TEST_P(Executor, OtherThreadsMayForkDuringAJoin) {
  std::atomic<int> runs = 0, accepted = 0, forking = 2;
  const auto forkMany = [&] {
    const auto count = [](void* block) { return ++**static_cast<std::atomic<int>**>(block), kOk; };
    const std::atomic<int>* counter = &runs;
    for (int i = 0; i < 1000; ++i) {
      accepted += kvr_swp_ParallelExecutor_fork(&executor, count, &counter, sizeof counter) == kOk;
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    --forking;
  };
  const std::jthread one(forkMany), other(forkMany);
  for (bool last = false; !last; std::this_thread::yield()) {
    // Read before the join: once both threads are done forking, the join that follows covers all
    // their tasks. Read afterwards, it could miss tasks forked after that join ended.
    last = forking == 0;
    ASSERT_EQ(kvr_swp_ParallelExecutor_join(&executor), kOk);
  }
  EXPECT_EQ(runs, accepted);
}

TEST_P(Executor, ExecutesMoreIndicesThanItsQueuesHold) {
  // The last index fails, which must show in `result` while the call itself still returns kOk.
  const auto count = [](void* runs, int32_t index, int32_t total) {
    ++static_cast<int*>(runs)[index];
    return index == total - 1 ? kErrorData : kOk;
  };
  for (kvr_swp_ParallelExecutor* chosen : std::initializer_list<kvr_swp_ParallelExecutor*>{&executor, nullptr}) {
    std::vector<int> runs(100);
    LibraryStatus result;
    EXPECT_EQ(kvr_swp_ParallelExecutor_execute(chosen, count, runs.data(), 100, &result), kOk);
    EXPECT_EQ(result, kErrorData);
    EXPECT_EQ(runs, std::vector(100, 1));

    const int threads[] = {3, 4, 1, 2};
    EXPECT_EQ(kvr_swp_ParallelExecutor_execute(chosen, count, runs.data(), 0, nullptr), kOk);
    // A total of zero runs the function once per thread, raising that many counts from 1 to 2:
    // three workers, three and the caller, the caller alone, or the queue's two workers. Without
    // an executor only the caller runs it.
    EXPECT_EQ(std::ranges::count(runs, 2), chosen ? threads[GetParam()] : 1);
  }
}

TEST_P(Executor, ShutdownReportsWhatItDropsAndDestructLeavesNothing) {
  std::vector<int> runs(30);
  int accepted = 0;
  for (int& count : runs) {
    accepted += fork({&count, kOk}) == kOk;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(kvr_swp_ParallelExecutor_shutdown(&executor), kOk);
  // The empty job has a null counter, so it must be refused without being run.
  EXPECT_EQ(fork({}), kWorkDropped);
  EXPECT_EQ(kvr_swp_ParallelExecutor_execute(
                &executor, [](void*, int32_t, int32_t) { return kOk; }, nullptr, 1, nullptr),
            kWorkDropped);
  const LibraryStatus status = kvr_swp_destruct_ParallelExecutor(&executor);
  // Counted after the destruct, when no task may still be running. Fewer runs than accepted forks
  // means that work was dropped.
  EXPECT_EQ(status, std::ranges::count(runs, 1) < accepted ? kWorkDropped : kOk);
}

TEST_P(Executor, SurvivesEachFailedAllocation) {
  failEachAllocation([&](const FailingAllocation& failure) {
    int runs = 0;
    // Initialises the same executor again in each round. The fork and the join follow even a
    // failed initialisation, and must then cope without running the job.
    LibraryStatus status = kvr_swp_ParallelExecutor_init(&executor, 8, kCapacity);
    status |= fork({&runs, kOk});
    status |= kvr_swp_ParallelExecutor_join(&executor);
    EXPECT_EQ(failed(status), failure.reached());
    EXPECT_EQ(runs, !failure.reached());
  });
}

TEST(ExecutorTasks, ACallerCanKeepItsOwn) {
  TestEnv env(1 << 16);
  Scoped<kvr_swp_ParallelExecutor> executor(&env);
  ASSERT_EQ(kvr_swp_ParallelExecutor_init(&executor, 1, kCapacity), kOk);
  int runs = 0;
  const Job job = {&runs, kErrorData};
  kvr_swp_ParallelExecutorTask* task = kvr_swp_ParallelExecutor_newTask(&executor, runJob, &job, sizeof job);
  // Created without contents for its block. It returns the block's first four bytes as its status,
  // so the kOk expected below requires them to be zero.
  kvr_swp_ParallelExecutorTask* blank = kvr_swp_ParallelExecutor_newTask_v1(
      &executor, [](void* block) { return *static_cast<uint32_t*>(block); }, 4);
  EXPECT_TRUE(kvr_swp_ParallelExecutor_put(&executor, task));
  EXPECT_TRUE(kvr_swp_ParallelExecutor_offerMillis(&executor, blank, 5));
  EXPECT_EQ(kvr_swp_ParallelExecutor_getNumberOfTasks(&executor), 2);
  // Tasks come back in the order they were queued, and a task's status is read only after it has
  // been taken. The 60000 below is just an upper limit on the wait.
  EXPECT_EQ(kvr_swp_ParallelExecutor_take(&executor), task);
  EXPECT_EQ(kvr_swp_ParallelExecutor_pollMillis(&executor, 60000), blank);
  EXPECT_EQ(kvr_swp_ParallelExecutor_poll(&executor), nullptr);
  EXPECT_EQ(kvr_swp_ParallelExecutor_getNumberOfWaitingTasks(&executor) +
                kvr_swp_ParallelExecutor_getNumberOfFinishedTasks(&executor),
            0);
  EXPECT_EQ(task->status, kErrorData);
  EXPECT_EQ(blank->status, kOk);
  // Tasks taken back this way are the caller's to delete.
  EXPECT_EQ(
      kvr_swp_ParallelExecutor_deleteTask(&executor, task) | kvr_swp_ParallelExecutor_deleteTask(&executor, blank),
      kOk);
  EXPECT_GE(kvr_swp_ParallelExecutor_getBufferSize(1, kCapacity, sizeof job, 2), kvr_swp_Heap2_getUsedSize(&env));
}

// As under taskset or a cpuset of two cores: a thread per processor given, pinned among them, and a caller that helped
// gets them all back.
TEST(ExecutorProcessors, AreThoseOfTheThreadThatStartsIt) {
  // A thread of its own, so that narrowing the processors leaves the test runner's thread as it
  // was.
  std::jthread([] {
    const cpu_set_t given = narrowThisThread(2);
    if (CPU_COUNT(&given) == 0) GTEST_SKIP() << "the masks cannot name this thread's processors";
    TestEnv env(1 << 16);
    Scoped<kvr_swp_ParallelExecutor> executor(&env);
    executor.callerTakesPart = true;
    ASSERT_EQ(kvr_swp_ParallelExecutor_init(&executor, 8, kCapacity), kOk);
    // The helping caller fills one place: with two processors given, one worker starts, although
    // eight were asked for.
    EXPECT_EQ(executor.startedWorkers, CPU_COUNT(&given) - 1);
    std::array<int, 3> runs{};
    for (int& run : runs) {
      const Job job = {&run, kOk};
      EXPECT_EQ(kvr_swp_ParallelExecutor_fork(&executor, runJob, &job, sizeof job), kOk);
    }
    EXPECT_EQ(kvr_swp_ParallelExecutor_join(&executor), kOk);
    EXPECT_EQ(runs, (std::array{1, 1, 1}));
    for (const kvr_swp_Thread& thread : std::span(executor.threads, executor.startedWorkers))
      EXPECT_TRUE(isWithin(processorsOf(thread.handle), given));
    // Read after the join, when the caller must have its full set of processors again.
    const cpu_set_t caller = processorsOf(pthread_self());
    EXPECT_TRUE(CPU_EQUAL(&given, &caller));
  }).join();
}

}  // namespace
