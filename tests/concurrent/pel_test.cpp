/*
 * Drives a worker queue through its public calls and checks run counts, statuses, thread
 * identities and elapsed times. Bodies are lambdas that reach the queue as an untyped argument
 * pointer, so they and what they capture by reference must stay alive until the queue is done with
 * them. The fixture holds one queue, which a test configures and starts, often several times over
 * with other parameters. To make an interleaving certain, a body raises a flag and spins until the
 * test thread, having queued the next work, lets it go. A closing group of tests watches processor
 * affinity, and the last compares the codec's copy of the queue with this one.
 */
#include <sched.h>

#include <algorithm>
#include <thread>

#include "concurrent/kvr_sqc_pel.h"
#include "concurrent/kvr_swp_pel.h"
#include "concurrent/kvr_swp_pel_side_task.h"
#include "concurrent/processors.h"
#include "support/failing_allocation.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// Bodies are lambdas, handed over as the argument.
using Task = std::function<LibraryStatus()>;
using Items = std::function<LibraryStatus(int32_t index)>;

// Info is left open because the two copies of the queue each hand over an info type of their own.
template <class Info>
LibraryStatus runTask(void* task, const Info*) {
  // Only a pointer travels with the command, so the Task is called where it lies, possibly long
  // after the enqueue returned.
  return (*static_cast<Task*>(task))();
}

LibraryStatus runItem(void* items, int32_t index, const kvr_swp_PelInfo*) {
  return (*static_cast<Items*>(items))(index);
}

constexpr const kvr_swp_PelKernel* kTask = &kvr_swp_pelKernel<runTask<kvr_swp_PelInfo>>;
constexpr const kvr_swp_PelKernel* kItems = &kvr_swp_pelKernel<runItem>;

// The most workers, and the caller that takes part.
constexpr int32_t kMostParticipants = kvr_swp_Pel::kMaxWorkers + 1;

class Pel : public testing::Test {
 protected:
  // Init takes its parameters from the queue itself, so they are stored first. The status is
  // returned rather than asserted, which lets tests ask for a start that must be refused.
  LibraryStatus start(const kvr_swp_PelParams& params) {
    pel.params = params;
    return kvr_swp_Pel_init(&pel);
  }

  // The address passed is that of this call's own parameter. That holds only because execute does
  // not return while an item is still running; the same helper around an enqueue would leave a
  // dangling pointer.
  LibraryStatus execute(int32_t count, Items items) { return kvr_swp_Pel_execute(&pel, kItems, &items, count); }

  LibraryStatus statusOf(kvr_swp_PelEvent event) {
    LibraryStatus status = kOk;
    EXPECT_EQ(kvr_swp_Pel_getEventInfo(&pel, event, kvr_swp_kPelEventStatus, &status), kOk);
    return status;
  }

  // Declared before the queue, and so destroyed after it: the queue still needs its environment
  // while it is torn down.
  TestEnv env{4096};
  Scoped<kvr_swp_Pel> pel{&env};
};

TEST_F(Pel, RunsEachItemOnceAlsoWhenBodiesAndOutsidersSubmitToo) {
  // Every caller, row and column has a cell of its own: caller 1, row 2, column 3 gives (1 * 37 +
  // 2) * 53 + 3 = 2070 of 3922 cells.
  constexpr int32_t kOuter = 37, kInner = 53, kCallers = 2;
  for (const int32_t participants : {1, 4, kMostParticipants}) {
    for (const bool stealing : {false, true}) {
      ASSERT_EQ(start({.numberOfWorkers = participants, .workStealing = stealing, .waitMillis = 60000}), kOk);
      // Plain ints will do, since no two items share a cell and the callers are joined before the
      // cells are read.
      std::vector<int> runs(kCallers * kOuter * kInner);
      std::vector<std::jthread> callers;
      for (int32_t caller = 0; caller < kCallers; ++caller) {
        // The caller number is captured by value, as the loop goes on changing its variable while
        // the thread starts.
        callers.emplace_back([&, caller] {
          const auto outer = [&](int32_t row) {
            return execute(kInner,
                           [&](int32_t column) { return ++runs[(caller * kOuter + row) * kInner + column], kOk; });
          };
          EXPECT_EQ(execute(kOuter, outer), kOk);
        });
      }
      // Destroying a jthread joins it, so after this no execute is under way and the counts are
      // final.
      callers.clear();
      EXPECT_EQ(runs, std::vector(runs.size(), 1)) << participants << " participants, stealing " << stealing;
    }
  }
}

// A long task queued before a kernel must not fall to the thread that waits for the kernel: neither to the caller,
// while the one worker is busy, nor to the worker, from inside a task of its own.
TEST_F(Pel, AnExecuteHelpsWithItsOwnKernelOnly) {
  for (const bool callerTakesPart : {true, false}) {
    // The number includes the caller if it takes part, so 2 with the caller and 1 without both
    // give a single worker thread.
    ASSERT_EQ(start({.numberOfWorkers = 1 + callerTakesPart, .callerTakesPart = callerTakesPart, .waitMillis = 60000}),
              kOk);
    std::atomic<bool> begun = false, released = false, executed = false, otherRan = false;
    std::atomic<std::thread::id> waiter;
    // Fails if it starts before the waiter has come back from its execute, which is what would
    // happen if the waiter picked it up while helping.
    Task other = [&] {
      EXPECT_TRUE(executed) << "run by the waiter, caller taking part " << callerTakesPart;
      return otherRan = true, kOk;
    };
    Task waitForKernel = [&] {
      // The loop's first clause announces that the worker is occupied; the worker then stays here
      // until the test has queued the other task.
      for (begun = true; !released;) std::this_thread::yield();
      waiter = std::this_thread::get_id();
      // The only worker is the one waiting here and the caller takes no part, so all 20 items must
      // run on this thread. An item run elsewhere would turn the result into kErrorState.
      EXPECT_EQ(execute(20, [&](int32_t) { return std::this_thread::get_id() == waiter ? kOk : kErrorState; }), kOk);
      return executed = true, kOk;
    };
    // Outlives the branch below: the worker may still be leaving it when the caller waits for the queue to finish.
    Task blocked = [&] {
      for (begun = true; !released;) std::this_thread::yield();
      return kOk;
    };
    if (callerTakesPart) {
      ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &blocked, 0, nullptr, nullptr), kOk);
      while (!begun) std::this_thread::yield();
      // Queued before the kernel below, so a helper that simply took the oldest work would run
      // this first.
      ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &other, 0, nullptr, nullptr), kOk);
      waiter = std::this_thread::get_id();
      EXPECT_EQ(execute(20, [&](int32_t) { return std::this_thread::get_id() == waiter ? kOk : kErrorState; }), kOk);
      // Set before the release: once the worker is free it may start the other task, which checks
      // this flag.
      executed = true;
      released = true;
    } else {
      ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &waitForKernel, 0, nullptr, nullptr), kOk);
      while (!begun) std::this_thread::yield();
      ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &other, 0, nullptr, nullptr), kOk);
      // Released only now that the other task is in the queue, so that it lies ahead of the kernel
      // the worker is about to submit.
      released = true;
    }
    EXPECT_EQ(kvr_swp_Pel_persist(kvr_swp_Pel_finish, &pel), kOk);
    EXPECT_TRUE(otherRan && executed);
  }
}

// Each item's execute runs its own kernel at once, so the nesting never deepens.
TEST_F(Pel, NestedExecutesDoNotUseUpTheCommands) {
  // With the caller as the only participant everything runs on this thread, so the plain counter
  // needs no protection. The short wait makes a shortage of commands show quickly.
  ASSERT_EQ(start({.numberOfWorkers = 1, .waitMillis = 5}), kOk);
  constexpr int32_t kOuter = kvr_swp_Pel::kCommands + 40;
  int runs = 0;
  const auto outer = [&](int32_t row) {
    // Odd rows fail on purpose. Each inner execute must return its own kernel's status, and as the
    // outer body turns the expected one into kOk, no inner failure may reach the outer result.
    const LibraryStatus expected = row % 2 ? kErrorData : kOk;
    return execute(1, [&](int32_t) { return ++runs, expected; }) == expected ? kOk : kErrorState;
  };
  EXPECT_EQ(execute(kOuter, outer), kOk);
  EXPECT_EQ(runs, kOuter);
}

TEST_F(Pel, StoppingLetsRunningBodiesEndAndSendsWaitersHome) {
  // One worker and a caller that does not help: the first body holds the worker, so the second
  // kernel cannot start before the stop.
  ASSERT_EQ(start({.numberOfWorkers = 1, .callerTakesPart = false, .waitMillis = 60000}), kOk);
  std::atomic<bool> begun = false;
  bool ended = false;
  std::jthread running([&] {
    const auto outlast = [&](int32_t) {
      // Spins until the stop has begun, then sleeps a little longer, so a recycle or an execute
      // that did not wait for running bodies would be noticed.
      for (begun = true; pel.running;) std::this_thread::yield();
      return std::this_thread::sleep_for(5ms), ended = true, kErrorData;
    };
    EXPECT_EQ(execute(1, outlast), kErrorData);
    EXPECT_TRUE(ended);
  });
  while (!begun) std::this_thread::yield();
  // Its body would give kErrorMemory, so kWorkDropped shows that it was never run. The loop after
  // it waits until both submitting threads are inside the queue; a recycle before that could come
  // ahead of the submission.
  std::jthread queued([&] { EXPECT_EQ(execute(1, [](int32_t) { return kErrorMemory; }), kWorkDropped); });
  while (pel.visitors < 2) std::this_thread::yield();
  EXPECT_EQ(kvr_swp_Pel_recycle(&pel), kOk);
}

// Without a running queue the caller does every index, in order; with one it does those that the queue leaves.
TEST_F(Pel, ForEachDoesEveryIndexOnce) {
  // Zero has to come first: it leaves the queue never started, whereas the later rounds leave it
  // running.
  for (const int32_t workers : {0, 1, 4}) {
    if (workers > 0) {
      ASSERT_EQ(start({.numberOfWorkers = workers}), kOk);
    }
    for (kvr_swp_Pel* queue : {static_cast<kvr_swp_Pel*>(nullptr), static_cast<kvr_swp_Pel*>(&pel)}) {
      for (const int32_t count : {0, 1, 2, 300}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<int32_t> order;
        const std::thread::id caller = std::this_thread::get_id();
        kvr_swp_Pel_forEach(queue, count, [&](int32_t index) {
          ++runs[index];
          // Only the calling thread appends, so the vector needs no lock although workers run this
          // body too.
          if (std::this_thread::get_id() == caller) order.push_back(index);
        });
        EXPECT_TRUE(std::ranges::all_of(runs, [](const std::atomic<int>& run) { return run == 1; }));
        // Sorted and of full length together mean that the caller did all indices itself. With a
        // running queue the split is left open, and only the run counts are checked.
        if (workers == 0 || !queue) {
          EXPECT_TRUE(std::ranges::is_sorted(order));
          EXPECT_EQ(std::ssize(order), count);
        }
      }
    }
  }
}

TEST_F(Pel, HelpUntilWaitsForItsConditionAndNotForOtherWork) {
  // Three participants are the caller and two workers. One worker is held by the blocked task,
  // which leaves the other and the helping caller for the counting tasks.
  ASSERT_EQ(start({.numberOfWorkers = 3, .waitMillis = 60000}), kOk);
  std::atomic<bool> begun = false, released = false;
  std::atomic<int> counted = 0;
  Task blocked = [&] {
    for (begun = true; !released;) std::this_thread::yield();
    return kOk;
  };
  Task count = [&] { return ++counted, kOk; };
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &blocked, 0, nullptr, nullptr), kOk);
  // A worker has it, or else this thread might take it up while it helps.
  while (!begun) std::this_thread::yield();
  for (int task = 0; task < 50; ++task)
    ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &count, 0, nullptr, nullptr), kOk);
  // Captures nothing, so that it converts to a plain function pointer; the counter arrives through
  // the argument instead.
  const auto allCounted = [](const void* tally) { return *static_cast<const std::atomic<int>*>(tally) == 50; };
  EXPECT_EQ(kvr_swp_Pel_helpUntil(&pel, allCounted, &counted), kOk);
  EXPECT_EQ(counted, 50);
  // The blocked task is still spinning at this point, so helpUntil cannot have waited for the
  // queue to become empty.
  EXPECT_FALSE(released);
  released = true;
  EXPECT_EQ(kvr_swp_Pel_persist(kvr_swp_Pel_finish, &pel), kOk);
  EXPECT_EQ(kvr_swp_Pel_helpUntil(&pel, nullptr, nullptr), kErrorArgument);
}

// Workers and waiters are woken only as the work can use them: a task wakes one worker, a kernel no more than its
// items, an execute's waiter only its own kernel's end, and the others any completion or free record. A wake-up that
// never came shows as a wait of all of waitMillis (or, for an execute, one that never ends), so each wait here must end
// within half of it: for waiters that help and for those that cannot, with a worker busy meanwhile, and inside a body.
TEST_F(Pel, EveryWaitIsWokenByWhatItWaitsFor) {
  constexpr uint32_t kWaitMillis = 10000;
  // A wait that only ends by timeout takes 10000 ms and one that is woken far less, so a limit of
  // 5000 ms tells them apart even on a slow machine.
  constexpr int64_t kLongestWait = kWaitMillis / 2;
  const auto millisecondsSince = [](std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  for (const bool callerTakesPart : {false, true}) {
    ASSERT_EQ(
        start({.numberOfWorkers = 3 + callerTakesPart, .callerTakesPart = callerTakesPart, .waitMillis = kWaitMillis}),
        kOk);
    std::atomic<bool> begun = false, released = false;
    Task blocked = [&] {
      for (begun = true; !released;) std::this_thread::yield();
      return kOk;
    };
    // A failing ASSERT leaves the test at once. Without this the held worker would go on spinning
    // while the queue is torn down.
    const ScopeExit release([&] { released = true; });
    ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &blocked, 0, nullptr, nullptr), kOk);
    // A worker has it, or else this thread might take it up while it helps.
    while (!begun) std::this_thread::yield();

    std::atomic<int> runs = 0;
    Task count = [&] { return ++runs, kOk; };
    // Its execute is called from inside a body, so there the waiter is a worker, not the test
    // thread.
    Task nested = [&] { return execute(1, [&](int32_t) { return ++runs, kOk; }); };
    // Both numbers sit in one struct because a condition gets a single pointer. Neither is reset
    // between rounds: in the third round the target is 30 and the count climbs from 20 to it.
    struct Tally {
      std::atomic<int> runs = 0;
      int target = 0;
    } tally;
    Task tallied = [&] { return ++runs, ++tally.runs, kOk; };
    const auto counted = [](const void* argument) {
      const auto* some = static_cast<const Tally*>(argument);
      return some->runs == some->target;
    };
    const auto waitForTask = [&](Task& task) {
      kvr_swp_PelEvent event;
      KVR_TRY(kvr_swp_Pel_enqueueTask(&pel, kTask, &task, 0, nullptr, &event));
      // The event is released even if the wait failed, and the two statuses are joined bit by bit
      // so that neither failure hides the other. If the enqueue fails, the function has already
      // returned and there is no event to release.
      const LibraryStatus status = kvr_swp_Pel_waitForEvents(&pel, 1, &event);
      return status | kvr_swp_Pel_releaseEvent(&pel, event);
    };
    const std::vector<std::pair<const char*, std::function<LibraryStatus()>>> waits = {
        {"one item", [&] { return execute(1, [&](int32_t) { return ++runs, kOk; }); }},
        {"two items", [&] { return execute(2, [&](int32_t) { return ++runs, kOk; }); }},
        {"a task's event", [&] { return waitForTask(count); }},
        {"a nested execute", [&] { return waitForTask(nested); }},
        {"a condition",
         [&] {
           // Raised before the tasks are queued. Raised afterwards, the count could run past the
           // old target, and the comparison is for equality.
           tally.target += 10;
           for (int task = 0; task < 10; ++task)
             KVR_TRY(kvr_swp_Pel_enqueueTask(&pel, kTask, &tallied, 0, nullptr, nullptr));
           return kvr_swp_Pel_helpUntil(&pel, counted, &tally);
         }},
    };
    int expected = 0;
    // A lost wake-up depends on how threads happen to interleave, so each kind of wait is repeated
    // many times.
    for (int round = 0; round < 200; ++round) {
      for (const auto& [name, wait] : waits) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait(), kOk) << name;
        ASSERT_LT(millisecondsSince(started), kLongestWait) << name << ", caller taking part " << callerTakesPart;
      }
      // The summands follow the list of waits: one item, two items, the event's task, the nested
      // item and ten tallied tasks, 15 a round and 3000 in all.
      expected += 1 + 2 + 1 + 1 + 10;
    }
    released = true;
    // Finish may find the blocked task still on its way out and then has to be woken by its
    // completion.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(kvr_swp_Pel_finish(&pel), kOk);
    EXPECT_LT(millisecondsSince(started), kLongestWait) << "finish";
    EXPECT_EQ(runs, expected);
  }

  // Without workers only the waiter can run what another thread submits meanwhile.
  ASSERT_EQ(start({.numberOfWorkers = 1, .waitMillis = kWaitMillis}), kOk);
  std::atomic<bool> ran = false;
  Task run = [&] { return ran = true, kOk; };
  const auto hasRun = [](const void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
  const auto started = std::chrono::steady_clock::now();
  std::jthread submitter([&] {
    // Gives the helper time to find nothing to do and fall asleep, so that the submission itself
    // has to wake it.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &run, 0, nullptr, nullptr), kOk);
  });
  EXPECT_EQ(kvr_swp_Pel_helpUntil(&pel, hasRun, &ran), kOk);
  EXPECT_LT(millisecondsSince(started), kLongestWait) << "a task submitted while the helper slept";
}

// A side task runs once, on the queue or else here; once finished it starts afresh, and one that a stopped queue
// dropped is done by finish.
TEST_F(Pel, ASideTaskRunsOnceAlsoWhenAStoppedQueueDropsIt) {
  ASSERT_EQ(start({.numberOfWorkers = 1, .callerTakesPart = false, .waitMillis = 60000}), kOk);
  std::atomic<int> runs = 0;
  std::atomic<kvr_swp_Pel*> ranOn = nullptr;
  // Records the queue it is given, which tells a run by a worker from one done by finish, where
  // the queue is null.
  const auto queued = [&](kvr_swp_Pel* queue) { return ranOn = queue, ++runs, kErrorData; };
  kvr_swp_PelSideTask side;
  side.start(&pel, queued);
  EXPECT_EQ(side.finish(), kErrorData);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranOn, &pel);
  // The first finish handed the status over, so a second one has nothing to report and does not
  // run the body again.
  EXPECT_EQ(side.finish(), kOk);

  // The only worker is busy until the queue has stopped, so it never takes the side task.
  std::atomic<bool> begun = false, released = false;
  Task blocked = [&] {
    for (begun = true; !released;) std::this_thread::yield();
    return kOk;
  };
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &blocked, 0, nullptr, nullptr), kOk);
  while (!begun) std::this_thread::yield();
  const auto dropped = [&](kvr_swp_Pel* queue) { return ranOn = queue, ++runs, kErrorMemory; };
  side.start(&pel, dropped);
  EXPECT_EQ(runs, 1);
  // Recycle waits for the blocked body, which ends only when this test releases it, so it needs a
  // thread of its own. The release comes after the queue has stopped running, when the worker can
  // no longer take the side task.
  std::jthread stopping([&] { EXPECT_EQ(kvr_swp_Pel_recycle(&pel), kOk); });
  while (pel.running) std::this_thread::yield();
  released = true;
  // Finish gives the status of the body it ran itself, not the kWorkDropped of the queued attempt.
  EXPECT_EQ(side.finish(), kErrorMemory);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ranOn, nullptr);

  // Without a queue it runs at once.
  const auto here = [&] { return ++runs, kOk; };
  side.start(nullptr, here);
  // Counted before finish is called: with a null queue, start has already run the body, and finish
  // only hands over the status.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(side.finish(), kOk);
}

TEST(PelDefaults, GiveAThreadPerProcessorWithinTheStatedMemory) {
  // What the heap keeps for itself: of n bytes at most n - 32 can be in use. With just this much
  // added, init fails if it needs more than getBufferSize states.
  constexpr uint32_t kHeapEnds = 32;
  TestEnv env(kvr_swp_Pel_getBufferSize() + kHeapEnds);
  Scoped<kvr_swp_Pel> pel(&env);
  ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
  // The number includes the caller, hence the limit of kMaxWorkers + 1 on machines with more
  // processors.
  EXPECT_EQ(kvr_swp_Pel_getNumberOfWorkers(&pel),
            std::min(kvr_swp_Syscall_getNumberOfProcessors(&env), kMostParticipants));
}

TEST_F(Pel, ASlowFailingBodyIsWaitedForAndReported) {
  // The wait of 2 ms is far shorter than the 50 ms body, so an execute bound by it would return
  // too early.
  ASSERT_EQ(start({.numberOfWorkers = 2, .callerTakesPart = false, .waitMillis = 2}), kOk);
  int finished = 0;
  Task slow = [&] { return std::this_thread::sleep_for(50ms), ++finished, kErrorData; };
  // Index 1 fails at once while index 0 still sleeps. The result must hold both errors, so the
  // early failure neither ends the wait nor replaces the later status.
  EXPECT_EQ(execute(2, [&](int32_t index) { return index == 0 ? slow() : kErrorMemory; }), kErrorData | kErrorMemory);
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &slow, 0, nullptr, nullptr), kOk);
  // A single finish may time out after 2 ms, so persist has to see it through to the end of the
  // body. The task's own kErrorData does not show in the result, as finish tells only whether the
  // queue ran empty.
  EXPECT_EQ(kvr_swp_Pel_persist(kvr_swp_Pel_finish, &pel), kOk);
  EXPECT_EQ(finished, 2);
}

TEST_F(Pel, CommandsWaitForEventsAndAreDroppedAfterAFailure) {
  // There is no worker, so nothing runs until this thread waits. That is why the first event can
  // still be checked as pending after three submissions.
  ASSERT_EQ(start({.numberOfWorkers = 1}), kOk);
  std::string order;
  Items first = [&](int32_t) { return order += 'a', kOk; };
  Task second = [&] { return order += 'b', kErrorData; };
  Task third = [&] { return order += 'c', kOk; };
  kvr_swp_PelEvent events[4];
  ASSERT_EQ(kvr_swp_Pel_enqueueKernel(&pel, kItems, &first, 2, 0, nullptr, &events[0]), kOk);
  // The same event twice in one wait list: the second task must cope with the duplicate and still
  // start once, after both items of the kernel.
  events[1] = events[0];
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &second, 2, events, &events[2]), kOk);
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &third, 3, events, &events[3]), kOk);
  EXPECT_EQ(statusOf(events[0]), kWorkPending);

  // Waiting succeeds although the awaited command was dropped; the failure is found in the event's
  // status, which also carries the error that caused the drop.
  EXPECT_EQ(kvr_swp_Pel_waitForEvents(&pel, 1, &events[3]), kOk);
  EXPECT_EQ(order, "aab");
  EXPECT_EQ(statusOf(events[3]), kErrorData | kWorkDropped);
  // The loop below releases this event twice, as it stands in the array twice, so it needs a
  // second reference. The release after the loop is then one too many and is refused.
  EXPECT_EQ(kvr_swp_Pel_retainEvent(&pel, events[0]), kOk);
  for (const kvr_swp_PelEvent event : events) EXPECT_EQ(kvr_swp_Pel_releaseEvent(&pel, event), kOk);
  EXPECT_EQ(kvr_swp_Pel_releaseEvent(&pel, events[0]), kErrorState);
  uint64_t time = 1;
  EXPECT_EQ(kvr_swp_Pel_getEventProfilingInfo(&pel, events[0], 3, &time) | time, 0u);
}

TEST_F(Pel, SubmissionsWaitForCommandsAndLinksToComeBack) {
  ASSERT_EQ(start({.numberOfWorkers = 1, .waitMillis = 5}), kOk);
  int runs = 0;
  Task count = [&] { return ++runs, kOk; };
  // Each waits for all before it, which takes far more links than there are.
  std::vector<kvr_swp_PelEvent> events(kvr_swp_Pel::kCommands);
  // Command i waits for the i events before it. With no worker, the submitting thread has to run
  // queued commands itself to get links back.
  for (int32_t i = 0; i < std::ssize(events); ++i) {
    ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &count, i, events.data(), &events[i]), kOk);
  }
  EXPECT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &count, 0, nullptr, nullptr), kErrorTimeout) << "every event is held";
  // Frees the one record that all 300 submissions below must share in turn. They still name the
  // released event in their wait lists, and it has to count as finished even when its record
  // serves another command.
  EXPECT_EQ(kvr_swp_Pel_releaseEvent(&pel, events[9]), kOk);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &count, 1, &events[9], nullptr), kOk);
  EXPECT_EQ(kvr_swp_Pel_finish(&pel), kOk);
  EXPECT_EQ(runs, kvr_swp_Pel::kCommands + 300);
}

TEST_F(Pel, WorkThatDidNotRunIsNeverReportedAsDone) {
  Task task = [] { return kErrorData; };
  EXPECT_EQ(kvr_swp_Pel_enqueueTask(nullptr, kTask, &task, 0, nullptr, nullptr), kErrorData) << "runs at once";
  EXPECT_EQ(start({.numberOfWorkers = 18}), kErrorArgument);
  // After the refused start the queue is not running; the body would give kErrorData, so
  // kWorkDropped shows that it did not run.
  EXPECT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &task, 0, nullptr, nullptr), kWorkDropped);
  // Lets the allocations fail in turn. The final pass, in which none fails, leaves the queue
  // running for the steps below.
  failEachAllocation([&](const FailingAllocation&) {
    const bool running = start({.numberOfWorkers = 1}) == kOk;
    EXPECT_EQ(execute(1, [](int32_t) { return kOk; }), running ? kOk : kWorkDropped);
  });

  kvr_swp_PelEvent event;
  ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &task, 0, nullptr, &event), kOk);
  // Nobody has waited yet and there is no worker, so the task is still queued when the queue
  // stops. Its event stays readable afterwards.
  ASSERT_EQ(kvr_swp_Pel_recycle(&pel), kOk);
  EXPECT_EQ(kvr_swp_Pel_finish(&pel), kWorkDropped);
  EXPECT_EQ(statusOf(event), kWorkDropped);
}

// Gives 0 if the system call fails, which no caller here mistakes for being pinned to one
// processor.
int processorsOfThisThread() {
  cpu_set_t processors;
  return sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 0;
}

// As under taskset or a cpuset of two cores: the defaults start a worker per processor given, and no task, kernel or
// pin moves a worker or a helping caller outside them.
TEST_F(Pel, KeepsWithinTheProcessorsOfTheThreadThatStartsIt) {
  // Affinity belongs to a thread, so narrowing happens on a temporary one and the thread that runs
  // the other tests keeps its processors.
  std::jthread([&] {
    const cpu_set_t given = narrowThisThread(2);
    if (CPU_COUNT(&given) == 0) GTEST_SKIP() << "the masks cannot name this thread's processors";
    for (const bool pinEachThread : {false, true}) {
      ASSERT_EQ(start({.pinEachThread = pinEachThread}), kOk);
      // Compared with the set actually obtained, which has a single processor where the thread was
      // allowed no more.
      EXPECT_EQ(kvr_swp_Pel_getNumberOfWorkers(&pel), CPU_COUNT(&given));
      std::atomic<int> outside = 0;
      Task task = [&] { return outside += !isWithin(processorsOf(pthread_self()), given), kOk; };
      for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(kvr_swp_Pel_enqueueTask(&pel, kTask, &task, 0, nullptr, nullptr), kOk);
        EXPECT_EQ(execute(4, [&](int32_t) { return task(); }), kOk);
      }
      EXPECT_EQ(kvr_swp_Pel_finish(&pel), kOk);
      EXPECT_EQ(outside, 0) << "pinned each thread " << pinEachThread;
      for (int32_t worker = 0; worker < pel.workerCount; ++worker)
        EXPECT_TRUE(isWithin(processorsOf(pel.threads[worker].handle), given)) << "worker " << worker;
      const cpu_set_t caller = processorsOf(pthread_self());
      EXPECT_TRUE(CPU_EQUAL(&given, &caller));
    }
  }).join();
}

TEST_F(Pel, APinnedCallerGetsItsProcessorsBack) {
  const int processor = sched_getcpu();
  if (processor >= 32) GTEST_SKIP() << "the masks cannot name this processor";
  std::jthread([&] {
    ASSERT_EQ(kvr_swp_Syscall_setThreadAffinityMask(nullptr, kvr_swp_kAllProcessors), kOk);
    const int all = processorsOfThisThread();
    // The caller is the only participant, so the mask applies to this very thread: one processor
    // inside the body, and all of them again after execute has returned.
    ASSERT_EQ(start({.numberOfWorkers = 1, .affinityMask = 1u << processor}), kOk);
    EXPECT_EQ(execute(1, [](int32_t) { return processorsOfThisThread() == 1 ? kOk : kErrorSystem; }), kOk);
    EXPECT_EQ(processorsOfThisThread(), all);
  }).join();
}

TEST_F(Pel, WorkersCallTheHooksAndReturnToTheirProcessor) {
  const int processor = sched_getcpu();
  if (processor >= 32) GTEST_SKIP() << "the masks cannot name this processor";
  std::atomic<int> calls = 0;
  const auto count = [](void* counter) { ++*static_cast<std::atomic<int>*>(counter); };
  ASSERT_EQ(start({.numberOfWorkers = 3,
                   .affinityMask = 1u << processor,
                   .callerTakesPart = false,
                   .pinEachThread = true,
                   .hookArgument = &calls,
                   .onWorkerStart = count,
                   .onWorkerExit = count}),
            kOk);
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(execute(5, [](int32_t) { return processorsOfThisThread() == 1 ? kOk : kErrorSystem; }), kOk);
    EXPECT_EQ(execute(5, [&](int32_t) { return sched_getcpu() == processor ? kOk : kErrorSystem; }), kOk);
    // The body undoes its worker's pinning. The checks of the next round pass only if the worker
    // has returned to its processor before it takes new work.
    execute(1, [](int32_t) { return kvr_swp_Syscall_setThreadAffinityMask(nullptr, kvr_swp_kAllProcessors); });
  }

  kvr_swp_PelParams params;
  EXPECT_EQ(kvr_swp_Pel_getParams(&pel, &params), kOk);
  EXPECT_EQ(params.numberOfWorkers, 3);
  EXPECT_EQ(kvr_swp_Pel_recycle(&pel), kOk);
  // Three starts and three exits. Read after recycle, by which time the exit hooks must have run.
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(kvr_swp_Pel_getParams(&pel, &params), kOk);
  EXPECT_EQ(params.numberOfWorkers, 1);
}

// Returns the length of its range as a status. Statuses are joined by bitwise or, so a single call
// for six items gives 6, while six calls of one item give 1 | 1 | ... = 1.
LibraryStatus reportRange(void*, int32_t start, int32_t end, const kvr_sqc_PelInfo*) { return end - start; }

TEST_F(Pel, OnlyTheCodecsCopyTakesAKernelWithoutItemsAsAMarker) {
  EXPECT_EQ(execute(0, nullptr), kErrorArgument);
  EXPECT_EQ(kvr_sqc_Pel_execute(nullptr, &kvr_sqc_pelKernel<reportRange>, nullptr, 6), 6u)
      << "one call for the whole range";

  CodecTestEnv codecEnv(4096);
  Scoped<kvr_sqc_Pel> codecPel(&codecEnv);
  codecPel.params.numberOfWorkers = 1;
  ASSERT_EQ(kvr_sqc_Pel_init(&codecPel), kOk);
  EXPECT_EQ(kvr_sqc_Pel_execute(&codecPel, &kvr_sqc_pelKernel<reportRange>, nullptr, 6), 1u) << "one for each item";

  const kvr_sqc_PelKernel* kernel = &kvr_sqc_pelKernel<runTask<kvr_sqc_PelInfo>>;
  Task fail = [] { return kErrorData; };
  kvr_sqc_PelEvent task, marker;
  ASSERT_EQ(kvr_sqc_Pel_enqueueTask(&codecPel, kernel, &fail, 0, nullptr, &task), kOk);
  // A kernel of no items runs no body, so the null argument is never followed. Its event takes
  // over the error of the task it waited for, without kWorkDropped.
  ASSERT_EQ(kvr_sqc_Pel_enqueueKernel(&codecPel, kernel, nullptr, 0, 1, &task, &marker), kOk);
  ASSERT_EQ(kvr_sqc_Pel_finish(&codecPel), kOk);
  LibraryStatus status;
  EXPECT_EQ(kvr_sqc_Pel_getEventInfo(&codecPel, marker, kvr_sqc_kPelEventStatus, &status), kOk);
  EXPECT_EQ(status, kErrorData);
  EXPECT_EQ(kvr_sqc_Pel_enqueueKernel(nullptr, kernel, &fail, 0, 0, nullptr, nullptr), kOk) << "its body does not run";
}

}  // namespace
