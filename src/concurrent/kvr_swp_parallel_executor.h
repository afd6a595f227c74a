// A thread pool for fork-join work, on threads of its own or on a parallel work queue.
//
// Any thread may fork, a task included. One thread at a time joins or executes, and forks are joined before an execute.
// With a null executor, work runs at once on the calling thread. Work that a shutdown kept from running is reported as
// kWorkDropped.
#pragma once

#include <algorithm>

#include "concurrent/kvr_swp_linked_blocking_queue.h"
#include "concurrent/kvr_swp_pel.h"

using kvr_swp_TaskFunction = LibraryStatus (*)(void* argumentBlock);
using kvr_swp_IndexedFunction = LibraryStatus (*)(void* argument, int32_t index, int32_t count);

// The argument block follows the record.
struct alignas(16) kvr_swp_ParallelExecutorTask {
  LibraryStatus status;
  kvr_swp_TaskFunction function;

  void* argumentBlock() { return this + 1; }
};

// For the owner to change between construct and init. Recycle keeps it.
struct kvr_swp_ParallelExecutorConfig {
  int32_t threadCount = -1;      // Negative: one per processor it may use, the caller included if it takes part.
  bool callerTakesPart = false;  // The thread that joins or executes runs queued work too.
  bool pinToProcessors = true;
  uint32_t affinityMask = 0;       // The processors to pin to in turn; 0 for all that it may use.
  uint32_t callerRestoreMask = 0;  // Given back to a caller after it has helped; 0 for all that it may use.
  kvr_swp_Pel* workQueue = nullptr;
};

struct kvr_swp_ParallelExecutor : kvr_swp_ParallelExecutorConfig {
  kvr_swp_Env* env;
  std::atomic<bool> shutdown;

  // With threads of its own.
  uint32_t processors;  // Those the thread that started them was given, which no pin goes beyond.
  kvr_swp_Thread* threads;
  int32_t startedWorkers;
  kvr_swp_AtomicInt32 nextWorkerIndex;
  kvr_swp_AtomicInt32 pendingTasks;  // Submitted and not yet collected.
  std::atomic<bool> joining;         // Forks on other threads then nudge the joiner through the finished queue.
  kvr_swp_LinkedBlockingQueue taskQueue;
  kvr_swp_LinkedBlockingQueue finishedQueue;
  struct Loop {
    kvr_swp_IndexedFunction function;
    void* argument;
    int32_t count;
    kvr_swp_AtomicInt32 nextIndex;
    std::atomic<LibraryStatus> result;
  } loop;  // The present execute.

  // On a work queue: a stack of the forks that have yet to be joined.
  struct Slot {
    kvr_swp_ParallelExecutorTask* task;
    kvr_swp_PelEvent event;
  } * slots;
  int32_t slotCapacity;
  kvr_swp_AtomicInt32 slotsInUse;  // The filled ones, and those promised to forks under way.
  std::atomic<uint32_t> slotLock;  // A spin lock over the slots and `slotsFilled`.
  int32_t slotsFilled;
};

// Heap bytes; UINT32_MAX for a bad argument.
uint32_t kvr_swp_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t capacity, int32_t argumentSize,
                                                int32_t taskCount);

LibraryStatus kvr_swp_construct_ParallelExecutor(kvr_swp_ParallelExecutor* executor, kvr_swp_Env* env);
LibraryStatus kvr_swp_ParallelExecutor_init(kvr_swp_ParallelExecutor* executor, int32_t maxThreads, int32_t capacity);
// Both shut down and join first. They release everything even when that join reports something.
LibraryStatus kvr_swp_ParallelExecutor_recycle(kvr_swp_ParallelExecutor* executor);
LibraryStatus kvr_swp_destruct_ParallelExecutor(kvr_swp_ParallelExecutor* executor);
KVR_LIFE_CYCLE(kvr_swp_, ParallelExecutor);

// Refuses further work and drops the tasks that are still queued.
LibraryStatus kvr_swp_ParallelExecutor_shutdown(kvr_swp_ParallelExecutor* executor);

// How many forks are sure to be accepted before a join. On a work queue each holds one of its commands until then.
inline int32_t kvr_swp_ParallelExecutor_getCapacity(const kvr_swp_ParallelExecutor* executor) {
  return executor->workQueue ? std::min(executor->slotCapacity, kvr_swp_Pel::kCommands) : executor->taskQueue.capacity;
}

// Runs the function on a copy of the argument block. kErrorState when there is no room for another task.
LibraryStatus kvr_swp_ParallelExecutor_fork(kvr_swp_ParallelExecutor* executor, kvr_swp_TaskFunction function,
                                            const void* argumentBlock, uint32_t size);
// Waits for every task. The join's own status OR the tasks'.
LibraryStatus kvr_swp_ParallelExecutor_join(kvr_swp_ParallelExecutor* executor);
// The same, but the OR of the tasks' statuses goes to the optional `result`.
LibraryStatus kvr_swp_ParallelExecutor_join2(kvr_swp_ParallelExecutor* executor, LibraryStatus* result);

// Runs each index below `count` once, or one index per thread if that is below 1, and waits. The OR of their statuses
// goes to the optional `result`.
LibraryStatus kvr_swp_ParallelExecutor_execute(kvr_swp_ParallelExecutor* executor, kvr_swp_IndexedFunction function,
                                               void* argument, int32_t count, LibraryStatus* result);

// The rest is for callers that keep their own tasks, and only for an executor with threads of its own.

// Null without memory. The _v1 form has a block of zeros.
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_newTask(kvr_swp_ParallelExecutor* executor,
                                                               kvr_swp_TaskFunction function, const void* argumentBlock,
                                                               uint32_t size);
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_newTask_v1(kvr_swp_ParallelExecutor* executor,
                                                                  kvr_swp_TaskFunction function, uint32_t size);
LibraryStatus kvr_swp_ParallelExecutor_deleteTask(kvr_swp_ParallelExecutor* executor,
                                                  kvr_swp_ParallelExecutorTask* task);
LibraryStatus kvr_swp_ParallelExecutor_fork_v1(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task);

// These submit and collect as the blocking queue's operations of the same names do.
bool kvr_swp_ParallelExecutor_put(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task);
bool kvr_swp_ParallelExecutor_offer(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task);
bool kvr_swp_ParallelExecutor_offerMillis(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task,
                                          int32_t milliseconds);
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_take(kvr_swp_ParallelExecutor* executor);
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_poll(kvr_swp_ParallelExecutor* executor);
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_pollMillis(kvr_swp_ParallelExecutor* executor,
                                                                  int32_t milliseconds);

// -1 without threads of its own.
int32_t kvr_swp_ParallelExecutor_getNumberOfTasks(const kvr_swp_ParallelExecutor* executor);
int32_t kvr_swp_ParallelExecutor_getNumberOfWaitingTasks(const kvr_swp_ParallelExecutor* executor);
int32_t kvr_swp_ParallelExecutor_getNumberOfFinishedTasks(const kvr_swp_ParallelExecutor* executor);
