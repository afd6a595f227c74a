// The parallel work queue: up to 16 workers that run commands in the order they become ready.
//
// A command is a kernel, whose items are shared among all threads that take part, or a task, which one thread runs
// once. Through its event a command can be waited for, by callers and by later commands. A thread that waits runs
// queued work meanwhile if it is a worker or callerTakesPart is set, so bodies may submit and wait themselves: an
// execute only its own kernel, the other waits whatever is at the head of the queue.
//
// With a null queue, work runs at once on the calling thread. On a queue that is not running nothing runs, and the call
// gives kWorkDropped, which is not a failure by its sign: compare with kOk.
#pragma once

#include <array>
#include <optional>

#include "concurrent/kvr_swp_pel_kernel.h"
#include "concurrent/locks/kvr_swp_condition.h"
#include "concurrent/thread/kvr_swp_thread.h"

struct kvr_swp_PelParams {
  int32_t numberOfWorkers = 0;      // The caller included if it takes part; 0 for one per processor it may use.
  uint32_t affinityMask = 0;        // The processors to run on; 0 for any.
  uint32_t callerAffinityMask = 0;  // Given back to a pinned caller after it has helped; 0 for all the queue's.
  bool callerTakesPart = true;
  bool pinEachThread = false;  // Each thread keeps to one processor of the mask while it runs kernels.
  bool workStealing = false;   // Threads take halves of each other's items instead of even shares.
  uint32_t waitMillis = 3000;  // The longest a wait lasts without any progress.
  void* hookArgument = nullptr;
  void (*onWorkerStart)(void* hookArgument) = nullptr;
  void (*onWorkerExit)(void* hookArgument) = nullptr;
};

struct kvr_swp_PelCommand;

struct kvr_swp_PelLink {
  kvr_swp_PelLink* next;
  kvr_swp_PelCommand* command;
};

struct kvr_swp_PelRange {
  std::atomic<int32_t> start;  // The next item. Runners count it up, possibly past the end, without the lock.
  int32_t end;
};

struct kvr_swp_PelCommand {
  enum class Stage : uint8_t { kFree, kWaiting, kQueued, kTaken, kComplete };

  kvr_swp_PelCommand* next;  // In the run queue.
  kvr_swp_PelRunner runner;
  void* argument;
  kvr_swp_PelLink* dependents;
  std::optional<LibraryStatus>* outcome;  // An execute's, which gets the status without keeping the record in use.
  kvr_swp_PelRange* ranges;  // One per thread while a kernel runs. Null if the pool had none: then all share `items`.
  kvr_swp_PelRange items;    // Empty for a task.
  uint32_t rangeOwners;      // Bit i: a participant already owns range i.
  kvr_swp_PelEvent event;
  LibraryStatus status;
  int32_t references;
  int16_t pendingCount;  // While waiting, the commands waited for; afterwards, the threads taking part.
  Stage stage;

  bool isTask() const { return items.end == 0; }
};

struct kvr_swp_Pel {
  static constexpr int32_t kMaxWorkers = 16;
  static constexpr int32_t kCommands = 256;
  static constexpr int32_t kLinks = 1024;
  static constexpr int32_t kRanges = 256;

  kvr_swp_PelParams params;  // For the owner to change between construct and init.
  kvr_swp_Env* env;
  std::atomic<bool> running;
  std::atomic<bool> droppedWork;  // Commands were left over when it was last stopped.
  std::atomic<int32_t> visitors;  // Calls in progress, which stopping waits for.

  // Fixed by init.
  kvr_swp_PelParams paramsInUse;
  uint32_t processors;  // Those the thread that started it was given, which no mask of the queue's goes beyond.
  uint32_t inherited;   // The workers' affinity as they start: that thread's, if `processors` is the whole of it; or 0.
  int32_t workerCount;
  std::array<kvr_swp_Thread, kMaxWorkers> threads;
  std::array<uint64_t, kMaxWorkers> threadIds;
  std::atomic<int32_t> nextWorker;
  std::atomic<int32_t> registeredCount;

  // The lock guards all that follows. It is never held while a body runs.
  kvr_swp_Lock lock;
  kvr_swp_Condition queueCondition;  // For workers: there is work, or it is time to stop.
  // For waiters: an execute's kernel completed; or, while watchers sleep, any command completed or was freed; or, while
  // helpers sleep, work came.
  kvr_swp_Condition eventCondition;
  int32_t sleepingHelpers;   // Waiters on eventCondition that would take part in work that comes.
  int32_t sleepingWatchers;  // Waiters on eventCondition for more than an execute's own kernel.
  std::array<kvr_swp_PelCommand, kCommands> commands;
  kvr_swp_PelCommand* queueHead;
  kvr_swp_PelCommand* queueTail;
  int32_t freeCommands;
  int32_t incompleteCommands;
  kvr_swp_PelEvent nextEvent;
  std::array<kvr_swp_PelLink, kLinks> links;
  kvr_swp_PelLink* freeLinks;
  int32_t freeLinkCount;
  std::array<kvr_swp_PelRange, kRanges> rangeSlots;
  std::array<bool, kRanges> rangeBlockTaken;
};

// Heap bytes, with room for the blocks' headers.
constexpr uint32_t kvr_swp_Pel_getBufferSize() {
  return 4 * kvr_swp_Lock_getBufferSize(kvr_swp_kReentrantLock) + 2 * kvr_swp_Condition_getBufferSize() +
         kvr_swp_Pel::kMaxWorkers * kvr_swp_Thread_getBufferSize();
}

LibraryStatus kvr_swp_construct_Pel(kvr_swp_Pel* pel, kvr_swp_Env* env);
// kErrorArgument when the parameters ask for more than 16 worker threads.
LibraryStatus kvr_swp_Pel_init(kvr_swp_Pel* pel);
// Lets running bodies end and drops the commands that have not begun.
LibraryStatus kvr_swp_Pel_recycle(kvr_swp_Pel* pel);
LibraryStatus kvr_swp_destruct_Pel(kvr_swp_Pel* pel);
KVR_LIFE_CYCLE(kvr_swp_, Pel);

// Leaves the hooks as they are.
LibraryStatus kvr_swp_Pel_resetParams(kvr_swp_PelParams* params);
LibraryStatus kvr_swp_Pel_getParams(const kvr_swp_Pel* pel, kvr_swp_PelParams* params);
// 1 for a null queue and for one that is not running.
int32_t kvr_swp_Pel_getNumberOfWorkers(const kvr_swp_Pel* pel);

// The command runs once those in the wait list are complete, or is dropped if one of them failed. An event handed back
// through the optional `event` must be released. kErrorTimeout when all 256 commands stay in use for waitMillis.
LibraryStatus kvr_swp_Pel_enqueueKernel(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                        int32_t itemCount, int32_t waitCount, const kvr_swp_PelEvent* waitList,
                                        kvr_swp_PelEvent* event);
LibraryStatus kvr_swp_Pel_enqueueTask(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                      int32_t waitCount, const kvr_swp_PelEvent* waitList, kvr_swp_PelEvent* event);
// The unchecked core of both. An item count of 0 makes a task.
LibraryStatus kvr_swp_Pel_enqueueCommand(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                         int32_t itemCount, int32_t waitCount, const kvr_swp_PelEvent* waitList,
                                         kvr_swp_PelEvent* event);

// Runs a kernel and returns the OR of its items' statuses. It never returns while one of its bodies is running.
LibraryStatus kvr_swp_Pel_execute(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument, int32_t itemCount);

template <class Body>
struct kvr_swp_PelForEach {
  const Body& body;
  int32_t count;
  std::atomic<int32_t> next = 0;

  // Each item of the kernel claims the next index, so that the caller can do those that a stopped queue left.
  static LibraryStatus runOne(void* argument, int32_t, const kvr_swp_PelInfo*) {
    auto* self = static_cast<kvr_swp_PelForEach*>(argument);
    if (const int32_t index = self->next.fetch_add(1, std::memory_order_relaxed); index < self->count)
      self->body(index);
    return kOk;
  }
};

// Calls `body(index)` once for each index below `count`, in no set order, and returns when all are done. A caller that
// may take part in the queue's work shares the items; any caller does them all when the queue is null or stopped, or
// refuses the kernel.
template <class Body>
void kvr_swp_Pel_forEach(kvr_swp_Pel* pel, int32_t count, const Body& body) {
  kvr_swp_PelForEach<Body> work = {body, count};
  if (pel && count > 1) kvr_swp_Pel_execute(pel, &kvr_swp_pelKernel<&kvr_swp_PelForEach<Body>::runOne>, &work, count);
  for (int32_t index; (index = work.next.fetch_add(1, std::memory_order_relaxed)) < count;) body(index);
}

// These two give kErrorTimeout after waitMillis without progress, while bodies may still be running.
LibraryStatus kvr_swp_Pel_waitForEvents(kvr_swp_Pel* pel, int32_t count, const kvr_swp_PelEvent* events);
LibraryStatus kvr_swp_Pel_finish(kvr_swp_Pel* pel);
// Runs queued work, or waits, until `done(argument)`, which is asked again whenever a command completes. It gives
// kErrorTimeout as those do, and the status of finish once the queue is stopped.
LibraryStatus kvr_swp_Pel_helpUntil(kvr_swp_Pel* pel, bool (*done)(const void* argument), const void* argument);

// Repeats one of those waits until it no longer times out, as a caller must before it frees what the bodies use.
template <class... Arguments>
LibraryStatus kvr_swp_Pel_persist(LibraryStatus (*wait)(Arguments...), std::type_identity_t<Arguments>... arguments) {
  LibraryStatus status;
  do {
    status = wait(arguments...);
  } while (status == kErrorTimeout);
  return status;
}

// kErrorState for an event that nobody holds any more.
LibraryStatus kvr_swp_Pel_retainEvent(kvr_swp_Pel* pel, kvr_swp_PelEvent event);
LibraryStatus kvr_swp_Pel_releaseEvent(kvr_swp_Pel* pel, kvr_swp_PelEvent event);

inline constexpr int32_t kvr_swp_kPelEventStatus = 0;  // The only query: the command's status, or kWorkPending.
LibraryStatus kvr_swp_Pel_getEventInfo(kvr_swp_Pel* pel, kvr_swp_PelEvent event, int32_t query, LibraryStatus* answer);
// No times are recorded: queries 0 to 3 all give 0.
LibraryStatus kvr_swp_Pel_getEventProfilingInfo(kvr_swp_Pel* pel, kvr_swp_PelEvent event, uint32_t query,
                                                uint64_t* answer);
