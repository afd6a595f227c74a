// An entry of the two queues is a task, the executor's `loop` (an invitation to help with the present execute), its
// `shutdown` flag, which is the marker that stops the workers, or its `pendingTasks`, a nudge that every reader of the
// finished queue passes over.
#include "concurrent/kvr_swp_parallel_executor.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_string.h"
#include "core/spin.h"

namespace {

using Executor = kvr_swp_ParallelExecutor;
using Task = kvr_swp_ParallelExecutorTask;

// The longest that a join waits before it looks round, only a safeguard: whatever it waits for puts a task or a nudge
// into the finished queue, or finds that queue full.
constexpr int32_t kJoinPatienceMillis = 10;

bool hasOwnThreads(const Executor* executor) { return executor && !executor->workQueue; }

void* nudgeOf(Executor* executor) { return &executor->pendingTasks; }

// A fork on another thread can be refused, or be left for the joiner to run, without a task reaching the finished
// queue. Then the joiner is woken to look round.
void nudgeJoiner(Executor* executor) {
  // An offer, not a put, so the forking thread never waits here. A finished queue without room
  // holds entries that wake the joiner anyway.
  if (executor->joining) kvr_swp_LinkedBlockingQueue_offer(&executor->finishedQueue, nudgeOf(executor));
}

// Takes no task out of the queue.
void dropNudges(Executor* executor) {
  // Nudges go until the first other entry turns up. That one returns to the tail, and whatever
  // lies behind it stays.
  while (void* entry = kvr_swp_LinkedBlockingQueue_poll(&executor->finishedQueue)) {
    if (entry == nudgeOf(executor)) continue;
    kvr_swp_LinkedBlockingQueue_offer(&executor->finishedQueue, entry);
    return;
  }
}

// Without an argument block, the task's is zeros.
Task* makeTask(kvr_swp_Env* env, kvr_swp_TaskFunction function, const void* argumentBlock, uint32_t size) {
  // Record and argument block share one allocation, so a single free releases both. The record is
  // aligned to 16 bytes, so its size is a multiple of 16 and the block after it starts on such a
  // boundary too.
  void* storage = kvr_swp_allocateZeroed<std::byte>(env, sizeof(Task) + size);
  if (!storage) return nullptr;
  auto* task = new (storage) Task{.function = function};
  // A copy, so the caller's block may go out of scope as soon as the fork returns.
  if (argumentBlock) kvr_swp_custom_memcpy(task->argumentBlock(), argumentBlock, size);
  return task;
}

// On a work queue.

LibraryStatus kvr_swp_ParallelExecutor_runPlainTask(void* task, const kvr_swp_PelInfo*) {
  return static_cast<Task*>(task)->function(static_cast<Task*>(task)->argumentBlock());
}

// The function's status goes into the loop's result alone. The kOk returned here keeps a failing
// index from being mistaken for a failure of the execute itself. The OR is atomic, as several
// threads run indices at once.
LibraryStatus kvr_swp_ParallelExecutor_runIndexedTask(void* argument, int32_t index, const kvr_swp_PelInfo*) {
  auto* loop = static_cast<Executor::Loop*>(argument);
  loop->result |= loop->function(loop->argument, index, loop->count);
  return kOk;
}

constexpr auto kvr_swp_ParallelExecutor_drainPlainTasks = kvr_swp_Pel_drain<kvr_swp_ParallelExecutor_runPlainTask>;
constexpr auto kvr_swp_ParallelExecutor_drainIndexedTasks = kvr_swp_Pel_drain<kvr_swp_ParallelExecutor_runIndexedTask>;
constexpr kvr_swp_PelKernel kPlainKernel = {kvr_swp_ParallelExecutor_drainPlainTasks,
                                            kvr_swp_ParallelExecutor_runPlainTask};
constexpr kvr_swp_PelKernel kIndexedKernel = {kvr_swp_ParallelExecutor_drainIndexedTasks,
                                              kvr_swp_ParallelExecutor_runIndexedTask};

// Reserves a slot before enqueuing, so that a task the work queue has accepted is sure of a place
// to be recorded. With 8 slots, the eighth fork reads 7 and goes on; the ninth reads 8 and is
// refused. Both a refusal and a failed enqueue give the reservation back on the way out.
LibraryStatus forkOnWorkQueue(Executor* executor, Task* task) {
  ScopeExit giveSlotBack([&] { kvr_swp_AtomicInt32_getAndDecrement(&executor->slotsInUse); });
  if (kvr_swp_AtomicInt32_getAndIncrement(&executor->slotsInUse) >= executor->slotCapacity) return kErrorState;
  kvr_swp_PelEvent event;
  KVR_TRY(kvr_swp_Pel_enqueueTask(executor->workQueue, &kPlainKernel, task, 0, nullptr, &event));
  giveSlotBack.dismiss();

  const SpinGuard guard(executor->slotLock);
  executor->slots[executor->slotsFilled++] = {task, event};
  return kOk;
}

// Pops the newest fork. The reservation is given up before the slot is empty, but a fork that
// grabs it must wait for the spin lock to write, and by then `slotsFilled` has gone down.
std::optional<Executor::Slot> takeSlot(Executor* executor) {
  const SpinGuard guard(executor->slotLock);
  if (executor->slotsFilled == 0) return std::nullopt;
  kvr_swp_AtomicInt32_getAndDecrement(&executor->slotsInUse);
  return executor->slots[--executor->slotsFilled];
}

// Takes one slot at a time until the stack is empty. A task that forks does so before its own
// event completes, so its children are found on a later round. The task is freed last, since its
// function may use the argument block until the event is complete. Failures of the queue calls go
// to the returned status, those of the tasks to `result`.
LibraryStatus joinOnWorkQueue(Executor* executor, LibraryStatus& result) {
  LibraryStatus status = kOk;
  while (const std::optional<Executor::Slot> slot = takeSlot(executor)) {
    LibraryStatus taskStatus = kOk;
    status |= kvr_swp_Pel_persist(kvr_swp_Pel_waitForEvents, executor->workQueue, 1, &slot->event);
    status |= kvr_swp_Pel_getEventInfo(executor->workQueue, slot->event, kvr_swp_kPelEventStatus, &taskStatus);
    status |= kvr_swp_Pel_releaseEvent(executor->workQueue, slot->event);
    status |= kvr_swp_Heap2_free(executor->env, slot->task);
    result |= taskStatus;
  }
  return status;
}

// With threads of its own.

void pin(const Executor* executor, int32_t workerIndex) {
  // Workers are dealt out over the set bits of the mask in turn, starting again when there are
  // more workers than bits.
  if (!executor->pinToProcessors) return;
  uint32_t mask = kvr_swp_Syscall_within(executor->affinityMask ? executor->affinityMask : kvr_swp_kAllProcessors,
                                         executor->processors);
  // Also keeps the remainder below from dividing by zero.
  if (mask == 0) return;
  // Each step clears the lowest set bit, and the next line keeps the lowest of those left. For
  // mask 1011 (binary) and worker 4, skip is 4 % 3 = 1, which leaves 1010 and pins to 0010.
  for (int32_t skip = workerIndex % std::popcount(mask); skip > 0; --skip) mask &= mask - 1;
  kvr_swp_Syscall_setThreadAffinityMask(executor->env, mask & -mask);
}

// Threads share the work by claiming indices from one counter, so no index runs twice. Each thread
// stops on its first claim at or past the count: with a count of 3 and two threads, the counter
// ends at 5.
void runLoop(Executor::Loop& loop) {
  for (int32_t index; (index = kvr_swp_AtomicInt32_getAndIncrement(&loop.nextIndex)) < loop.count;) {
    kvr_swp_ParallelExecutor_runIndexedTask(&loop, index, nullptr);
  }
}

// Runs a task or helps with the loop, told apart by address. After a shutdown a task is only
// marked as dropped; it still has to travel on to be collected, or `pendingTasks` would never
// reach zero. A skipped loop shows in its `nextIndex`.
void runEntry(Executor* executor, void* entry) {
  if (entry != &executor->loop) {
    static_cast<Task*>(entry)->status =
        executor->shutdown ? kWorkDropped : kvr_swp_ParallelExecutor_runPlainTask(entry, nullptr);
  } else if (!executor->shutdown) {
    runLoop(executor->loop);
  }
}

LibraryStatus kvr_swp_ParallelExecutor_workerMain(void* argument) {
  auto* executor = static_cast<Executor*>(argument);
  const int32_t index = kvr_swp_AtomicInt32_getAndIncrement(&executor->nextWorkerIndex);
  for (;;) {
    pin(executor, index);  // Each time, since a task may have moved the thread.
    void* entry = kvr_swp_LinkedBlockingQueue_take(&executor->taskQueue);
    if (!entry) return kErrorSystem;
    if (entry == &executor->shutdown) return kOk;
    runEntry(executor, entry);
    // The status is stored before this, and the entry is not touched after it, because whoever
    // collects a task may free it at once. The put waits while the finished queue is full, so
    // uncollected tasks can hold up the workers.
    kvr_swp_LinkedBlockingQueue_put(&executor->finishedQueue, entry);
  }
}

// Counts each worker as soon as it has started, so that after a failure part of the way
// stopWorkers sends markers to just those that run.
LibraryStatus startWorkers(Executor* executor, int32_t maxThreads, int32_t capacity) {
  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&executor->taskQueue, capacity));
  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&executor->finishedQueue, capacity));

  const int32_t share = executor->callerTakesPart;
  executor->processors = kvr_swp_Syscall_getProcessorMask(executor->env);
  const int32_t wanted =
      executor->threadCount < 0 ? kvr_swp_Syscall_getNumberOfProcessors(executor->env) - share : executor->threadCount;
  // With 4 processors, a caller that takes part, a capacity of 3 and 8 threads at most, this is
  // min(3, 2, 8) = 2. As it never exceeds the capacity, an execute's invitations to all workers
  // fit into the task queue.
  const int32_t count = std::min({wanted, capacity - share, maxThreads});
  executor->threads = kvr_swp_allocate<kvr_swp_Thread>(executor->env, count);
  if (!executor->threads) return kErrorMemory;
  // Set before the first thread starts, since workers draw their index from it. Index 0 is left to
  // a caller that takes part, which pins itself as that.
  executor->nextWorkerIndex = share;
  for (kvr_swp_Thread& thread : std::span(executor->threads, count)) {
    kvr_swp_construct_Thread(&thread, executor->env);
    KVR_TRY(kvr_swp_Thread_start(&thread, kvr_swp_ParallelExecutor_workerMain, executor));
    ++executor->startedWorkers;
  }
  return kOk;
}

// Without started workers, as on a work queue, the span is empty and nothing happens.
LibraryStatus stopWorkers(Executor* executor) {
  const std::span workers(executor->threads, executor->startedWorkers);
  // One marker for each worker, as a worker leaves after taking one. All are queued before the
  // first thread is destructed, because no marker is meant for a particular worker.
  for (size_t i = 0; i < workers.size(); ++i)
    kvr_swp_LinkedBlockingQueue_put(&executor->taskQueue, &executor->shutdown);
  LibraryStatus status = kOk;
  for (kvr_swp_Thread& worker : workers) status |= kvr_swp_destruct_Thread(&worker);
  return status;
}

// Frees a task that has run, and returns its status.
LibraryStatus collect(Executor* executor, void* task) {
  // Read first, since the record is gone after the free.
  const LibraryStatus status = static_cast<Task*>(task)->status;
  kvr_swp_AtomicInt32_getAndDecrement(&executor->pendingTasks);
  return status | kvr_swp_Heap2_free(executor->env, task);
}

// Runs queued tasks on the calling thread until none is left, and returns the OR of their statuses.
LibraryStatus helpWorkers(Executor* executor) {
  // Spares an idle caller the two changes of affinity below.
  if (kvr_swp_LinkedBlockingQueue_size(&executor->taskQueue) == 0) return kOk;
  pin(executor, 0);
  LibraryStatus result = kOk;
  while (void* task = kvr_swp_LinkedBlockingQueue_poll(&executor->taskQueue)) {
    runEntry(executor, task);
    // Collected on the spot; a task run here never passes through the finished queue.
    result |= collect(executor, task);
  }
  // The caller's former mask is not remembered. One that ran with a narrower mask has to name it
  // in `callerRestoreMask` to get it back.
  if (executor->pinToProcessors) {
    const uint32_t mask = executor->callerRestoreMask ? executor->callerRestoreMask : kvr_swp_kAllProcessors;
    kvr_swp_Syscall_setThreadAffinityMask(executor->env, kvr_swp_Syscall_within(mask, executor->processors));
  }
  return result;
}

// Forks after `joining` is set see it, and the join sees the counts that forks before it left.
LibraryStatus joinOwnThreads(Executor* executor, LibraryStatus& result) {
  // Must come before the first look at `pendingTasks`. A submit raises that count, then enqueues,
  // then reads this flag, so a fork that misses the flag has already been counted.
  executor->joining = true;
  const ScopeExit done([executor] { executor->joining = false; });
  for (;;) {
    if (executor->callerTakesPart) result |= helpWorkers(executor);
    if (executor->pendingTasks <= 0) return kOk;
    // The timeout leads back to the top, where queued tasks and the count are looked at again.
    void* entry = kvr_swp_LinkedBlockingQueue_pollMillis(&executor->finishedQueue, kJoinPatienceMillis);
    if (entry && entry != nudgeOf(executor)) result |= collect(executor, entry);
  }
}

LibraryStatus executeOnOwnThreads(Executor* executor) {
  // A capacity of 0 means that init has not run. Pending forks are refused because their tasks
  // would come back mixed with the invitations.
  if (executor->taskQueue.capacity == 0 || executor->pendingTasks > 0) return kErrorState;
  Executor::Loop& loop = executor->loop;
  int32_t invitations = 0;
  // No more invitations than there are indices or workers: 3 indices and 8 workers make 3, 100
  // indices and 4 workers make 4. They are all the same pointer, and a worker that takes a second
  // one just finds fewer indices left, or none.
  while (invitations < std::min(loop.count, executor->startedWorkers)) {
    invitations += kvr_swp_LinkedBlockingQueue_put(&executor->taskQueue, &loop);
  }
  if (executor->callerTakesPart) runLoop(loop);

  LibraryStatus status = kOk;
  // Waits for the invitations and not for the counter, which passes the count while the last
  // indices are still running. Once all are back, no worker uses the loop and the next execute may
  // overwrite it.
  while (invitations > 0) {
    void* entry = kvr_swp_LinkedBlockingQueue_take(&executor->finishedQueue);
    if (!entry) return kErrorSystem;
    if (entry == &loop) {
      --invitations;
    } else if (entry != nudgeOf(executor)) {
      // The stray task is still collected, so that it is freed and the count stays right.
      status |= kErrorState | collect(executor, entry);  // Somebody has forked meanwhile.
    }
  }
  // Workers skip the loop after a shutdown, which can leave indices unclaimed. A caller that takes
  // part claims the rest itself, so then none are dropped.
  return loop.nextIndex < loop.count ? status | kWorkDropped : status;
}

// Shared by put, offer and offerMillis, which differ in the queue operation passed in and in
// whether a timeout follows it.
template <class Enqueue, class... Patience>
bool submit(Executor* executor, Task* task, Enqueue enqueue, Patience... patience) {
  if (!hasOwnThreads(executor)) return false;
  // Counted before the enqueue, because a worker could otherwise finish the task and a joiner
  // collect it first, and a join could see zero with work outstanding. A refusal takes the count
  // back.
  kvr_swp_AtomicInt32_getAndIncrement(&executor->pendingTasks);
  const bool taken = enqueue(&executor->taskQueue, task, patience...);
  if (!taken) kvr_swp_AtomicInt32_getAndDecrement(&executor->pendingTasks);
  if (!taken || executor->callerTakesPart) nudgeJoiner(executor);
  return taken;
}

// Hands a finished task over to the caller, who owns it from then on. The count goes down only for
// a task, not when the wait ends with null.
template <class Dequeue, class... Patience>
Task* receive(Executor* executor, Dequeue dequeue, Patience... patience) {
  if (!hasOwnThreads(executor)) return nullptr;
  void* task;
  do task = dequeue(&executor->finishedQueue, patience...);
  while (task == nudgeOf(executor));
  if (task) kvr_swp_AtomicInt32_getAndDecrement(&executor->pendingTasks);
  return static_cast<Task*>(task);
}

}  // namespace

// `taskCount` is the number of tasks that exist at once, and a finished one counts until it is
// freed. Ten with 32-byte arguments add 10 * (sizeof(Task) + 32) bytes.
uint32_t kvr_swp_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t capacity, int32_t argumentSize,
                                                int32_t taskCount) {
  if (maxThreads < 1 || capacity < 1 || argumentSize < 0 || taskCount < 0) return UINT32_MAX;
  return maxThreads * sizeof(kvr_swp_Thread) + 2 * kvr_swp_LinkedBlockingQueue_getBufferSize(capacity) +
         (sizeof(Task) + argumentSize) * taskCount;
}

LibraryStatus kvr_swp_construct_ParallelExecutor(kvr_swp_ParallelExecutor* executor, kvr_swp_Env* env) {
  if (!executor) return kErrorArgument;
  clearRecord(executor);
  executor->env = env;
  // Done whether or not a work queue will be used, so that recycle can destruct both queues in
  // either mode.
  kvr_swp_construct_LinkedBlockingQueue(&executor->taskQueue, env);
  return kvr_swp_construct_LinkedBlockingQueue(&executor->finishedQueue, env);
}

LibraryStatus kvr_swp_ParallelExecutor_init(kvr_swp_ParallelExecutor* executor, int32_t maxThreads, int32_t capacity) {
  if (!executor || maxThreads < 1 || capacity < 1) return kErrorArgument;
  // There would be nobody to run a task.
  if (executor->threadCount == 0 && !executor->callerTakesPart) return kErrorArgument;
  // Makes a repeated init start afresh. It also lowers the `shutdown` flag, and it keeps the
  // config set since construct.
  KVR_TRY(kvr_swp_ParallelExecutor_recycle(executor));

  // A work queue brings its own threads, so only the slots are needed. A capacity of 16 gives 32
  // of them.
  if (executor->workQueue) {
    executor->slots = kvr_swp_allocate<Executor::Slot>(executor->env, 2 * int64_t{capacity});
    if (!executor->slots) return kErrorMemory;
    executor->slotCapacity = 2 * capacity;
    return kOk;
  }
  const LibraryStatus status = startWorkers(executor, maxThreads, capacity);
  // Stops the workers that did start and frees what was allocated, while the config survives for
  // another try.
  return status == kOk ? kOk : status | kvr_swp_ParallelExecutor_recycle(executor);
}

// The order matters. Shutdown turns new forks away, the join empties the finished queue so that no
// worker is stuck on it, and only then can the workers take their markers and leave. Queues and
// memory go last, when no worker uses them. Beyond the shutdown, a failure is noted but does not
// stop the rest.
LibraryStatus kvr_swp_ParallelExecutor_recycle(kvr_swp_ParallelExecutor* executor) {
  KVR_TRY(kvr_swp_ParallelExecutor_shutdown(executor));
  LibraryStatus status = kvr_swp_ParallelExecutor_join(executor);
  status |= stopWorkers(executor);
  // A leftover nudge is an item too, and a queue that holds items refuses to be destructed.
  dropNudges(executor);
  status |= kvr_swp_destruct_LinkedBlockingQueue(&executor->taskQueue);
  status |= kvr_swp_destruct_LinkedBlockingQueue(&executor->finishedQueue);
  status |= kvr_swp_release(executor->env, executor->threads, executor->slots);

  // Copies only the config part of the executor, which is put back after the rest has been
  // constructed anew.
  const kvr_swp_ParallelExecutorConfig config = *executor;
  kvr_swp_construct_ParallelExecutor(executor, executor->env);
  static_cast<kvr_swp_ParallelExecutorConfig&>(*executor) = config;
  return status;
}

LibraryStatus kvr_swp_destruct_ParallelExecutor(kvr_swp_ParallelExecutor* executor) {
  const LibraryStatus status = kvr_swp_ParallelExecutor_recycle(executor);
  if (executor) clearRecord(executor);
  return status;
}

// The flag goes up first, so that runEntry drops entries here and on the workers alike. Tasks
// already running are not interrupted, and those handed to a work queue are left alone.
LibraryStatus kvr_swp_ParallelExecutor_shutdown(kvr_swp_ParallelExecutor* executor) {
  if (!executor) return kErrorArgument;
  executor->shutdown = true;
  while (void* entry = kvr_swp_LinkedBlockingQueue_poll(&executor->taskQueue)) {
    runEntry(executor, entry);
    // Does not wait for room, since the thread that would make it may be this one, in the join
    // that follows. An entry put back is merely marked as dropped a second time.
    if (kvr_swp_LinkedBlockingQueue_offer(&executor->finishedQueue, entry)) continue;
    // Whoever takes up the rest, once there is room, drops it.
    kvr_swp_LinkedBlockingQueue_put(&executor->taskQueue, entry);
    break;
  }
  return kOk;
}

LibraryStatus kvr_swp_ParallelExecutor_fork(kvr_swp_ParallelExecutor* executor, kvr_swp_TaskFunction function,
                                            const void* argumentBlock, uint32_t size) {
  if (!function || (!argumentBlock && size != 0)) return kErrorArgument;
  // Runs on the caller's own block, not a copy, and returns the function's status directly.
  if (!executor) return function(const_cast<void*>(argumentBlock));
  if (executor->shutdown) return kWorkDropped;

  Task* task = makeTask(executor->env, function, argumentBlock, size);
  if (!task) return kErrorMemory;
  const LibraryStatus status =
      executor->workQueue ? forkOnWorkQueue(executor, task) : kvr_swp_ParallelExecutor_fork_v1(executor, task);
  // A refused task still belongs to this function. An accepted one may already have run and been
  // freed, so it must not be touched here.
  if (status != kOk) kvr_swp_Heap2_free(executor->env, task);
  return status;
}

LibraryStatus kvr_swp_ParallelExecutor_join(kvr_swp_ParallelExecutor* executor) {
  LibraryStatus result;
  const LibraryStatus status = kvr_swp_ParallelExecutor_join2(executor, &result);
  // `result` needs no initial value, as join2 fills it in even for a null executor.
  return status | result;
}

LibraryStatus kvr_swp_ParallelExecutor_join2(kvr_swp_ParallelExecutor* executor, LibraryStatus* result) {
  LibraryStatus status = kOk, tasks = kOk;
  if (executor) status = executor->workQueue ? joinOnWorkQueue(executor, tasks) : joinOwnThreads(executor, tasks);
  if (result) *result = tasks;
  return status;
}

LibraryStatus kvr_swp_ParallelExecutor_execute(kvr_swp_ParallelExecutor* executor, kvr_swp_IndexedFunction function,
                                               void* argument, int32_t count, LibraryStatus* result) {
  if (!function) return kErrorArgument;
  kvr_swp_Pel* workQueue = executor ? executor->workQueue : nullptr;
  // Three workers and a caller that takes part give 4 indices. A null executor leads to a null
  // work queue, whose number of workers is 1.
  if (count < 1) {
    count = hasOwnThreads(executor) ? executor->startedWorkers + executor->callerTakesPart
                                    : kvr_swp_Pel_getNumberOfWorkers(workQueue);
  }
  Executor::Loop withoutExecutor;
  // Building the record anew also sets `nextIndex` and `result` back to zero. Without an executor
  // it lives on this stack frame, which is enough because the call waits for the work.
  auto* loop = new (executor ? &executor->loop : &withoutExecutor) Executor::Loop{function, argument, count};

  // Stands if the executor has been shut down, in which case no index runs.
  LibraryStatus status = kWorkDropped;
  if (!executor || !executor->shutdown) {
    status = hasOwnThreads(executor) ? executeOnOwnThreads(executor)
                                     : kvr_swp_Pel_execute(workQueue, &kIndexedKernel, loop, count);
  }
  if (result) *result = loop->result;
  return status;
}

// The task is the caller's until a submit accepts it. After that a join frees it, unless take or a
// poll hands it back first.
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_newTask(kvr_swp_ParallelExecutor* executor,
                                                               kvr_swp_TaskFunction function, const void* argumentBlock,
                                                               uint32_t size) {
  if (!hasOwnThreads(executor) || !function || (!argumentBlock && size != 0)) return nullptr;
  return makeTask(executor->env, function, argumentBlock, size);
}

kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_newTask_v1(kvr_swp_ParallelExecutor* executor,
                                                                  kvr_swp_TaskFunction function, uint32_t size) {
  return hasOwnThreads(executor) && function ? makeTask(executor->env, function, nullptr, size) : nullptr;
}

// For a task that was never accepted or has been handed back. One still in a queue would be used
// after the free.
LibraryStatus kvr_swp_ParallelExecutor_deleteTask(kvr_swp_ParallelExecutor* executor,
                                                  kvr_swp_ParallelExecutorTask* task) {
  if (!executor || !task) return kErrorArgument;
  return executor->workQueue ? kErrorUnsupported : kvr_swp_Heap2_free(executor->env, task);
}

// On kErrorState the task remains the caller's, which fork relies on when it frees a refused one.
LibraryStatus kvr_swp_ParallelExecutor_fork_v1(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task) {
  if (!executor || !task) return kErrorArgument;
  if (executor->workQueue) return kErrorUnsupported;
  return kvr_swp_ParallelExecutor_offer(executor, task) ? kOk : kErrorState;
}

// With both queues full, room comes only when somebody collects finished tasks.
bool kvr_swp_ParallelExecutor_put(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task) {
  return submit(executor, task, kvr_swp_LinkedBlockingQueue_put);
}

bool kvr_swp_ParallelExecutor_offer(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task) {
  return submit(executor, task, kvr_swp_LinkedBlockingQueue_offer);
}

bool kvr_swp_ParallelExecutor_offerMillis(kvr_swp_ParallelExecutor* executor, kvr_swp_ParallelExecutorTask* task,
                                          int32_t milliseconds) {
  return submit(executor, task, kvr_swp_LinkedBlockingQueue_offerMillis, milliseconds);
}

// The task's `status` holds what its function returned, or kWorkDropped. With nothing submitted,
// this waits for a later submit.
kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_take(kvr_swp_ParallelExecutor* executor) {
  return receive(executor, kvr_swp_LinkedBlockingQueue_take);
}

kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_poll(kvr_swp_ParallelExecutor* executor) {
  return receive(executor, kvr_swp_LinkedBlockingQueue_poll);
}

kvr_swp_ParallelExecutorTask* kvr_swp_ParallelExecutor_pollMillis(kvr_swp_ParallelExecutor* executor,
                                                                  int32_t milliseconds) {
  return receive(executor, kvr_swp_LinkedBlockingQueue_pollMillis, milliseconds);
}

// Covers tasks that are queued, running or finished but not collected. It may be out of date by
// the time the caller reads it.
int32_t kvr_swp_ParallelExecutor_getNumberOfTasks(const kvr_swp_ParallelExecutor* executor) {
  return hasOwnThreads(executor) ? executor->pendingTasks.load() : -1;
}

int32_t kvr_swp_ParallelExecutor_getNumberOfWaitingTasks(const kvr_swp_ParallelExecutor* executor) {
  return hasOwnThreads(executor) ? kvr_swp_LinkedBlockingQueue_size(&executor->taskQueue) : -1;
}

// Counts entries of any kind, so nudges and returned invitations are included.
int32_t kvr_swp_ParallelExecutor_getNumberOfFinishedTasks(const kvr_swp_ParallelExecutor* executor) {
  return hasOwnThreads(executor) ? kvr_swp_LinkedBlockingQueue_size(&executor->finishedQueue) : -1;
}
