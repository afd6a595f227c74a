// Part of the work queue, Pel (concurrent/kvr_swp_pel.h).
// The parallel work queue's life cycle and its workers.
#include "concurrent/kvr_swp_pel.h"

#include <sched.h>

#include <algorithm>
#include <bit>

#include "concurrent/kvr_swp_pel_run_queue.h"

namespace {

using Pel = kvr_swp_Pel;

// The thread id is stored before the worker counts itself as registered, so when startWorkers
// returns all ids are there. The start hook comes later and may still be running then.
LibraryStatus kvr_swp_Pel_workerMain(void* argument) {
  auto* pel = static_cast<Pel*>(argument);
  const kvr_swp_PelParams& params = pel->paramsInUse;
  const int32_t worker = pel->nextWorker++;
  pel->threadIds[worker] = kvr_swp_Thread_getId();
  ++pel->registeredCount;

  if (params.onWorkerStart) params.onWorkerStart(params.hookArgument);
  // Declared before the participant and the lock guard, so it runs after both are gone and the
  // exit hook is called without the lock.
  const ScopeExit leave([&] {
    if (params.onWorkerExit) params.onWorkerExit(params.hookArgument);
  });
  // Participant 0 is the caller if it takes part, so worker 0 is then participant 1.
  kvr_swp_PelParticipant self(pel, worker + params.callerTakesPart, pel->inherited);
  self.pin();

  const kvr_swp_LockGuard guard(&pel->lock);
  // Both conditions are tested again under the lock after each wait or share of work, so a
  // needless wake-up does no harm. Commands still queued at a stop are left.
  while (pel->running) {
    if (pel->queueHead) {
      self.takePart(pel->queueHead);
    } else {
      KVR_TRY(kvr_swp_Condition_await(&pel->queueCondition));
    }
  }
  return kOk;
}

// Works on a copy, so later changes to `params` wait for the next init.
LibraryStatus resolveParams(Pel* pel) {
  kvr_swp_PelParams& params = pel->paramsInUse = pel->params;
  pel->processors = kvr_swp_Syscall_getProcessorMask(pel->env);
  // If the mask has fewer bits set than there are processors, it does not describe them all, and
  // `inherited` is 0.
  const bool allInMask = std::popcount(pel->processors) == kvr_swp_Syscall_getNumberOfProcessors(pel->env);
  pel->inherited = allInMask ? pel->processors : 0;
  if (params.numberOfWorkers <= 0) {
    params.numberOfWorkers =
        std::min(kvr_swp_Syscall_getNumberOfProcessors(pel->env), Pel::kMaxWorkers + params.callerTakesPart);
  }
  // Four workers with the caller among them need 3 threads. Only a number asked for can be too
  // high, as the default is capped above.
  pel->workerCount = params.numberOfWorkers - params.callerTakesPart;
  return pel->workerCount <= Pel::kMaxWorkers ? kOk : kErrorArgument;
}

void resetPools(Pel* pel) {
  clearRecord(&pel->commands);
  pel->queueHead = nullptr;
  pel->freeCommands = Pel::kCommands;
  pel->incompleteCommands = 0;
  pel->sleepingHelpers = pel->sleepingWatchers = 0;
  pel->nextEvent = 0;
  pel->freeLinks = nullptr;
  // Chains the links through `next`; the last of the array becomes the head and the first ends the
  // list.
  for (kvr_swp_PelLink& link : pel->links) link.next = std::exchange(pel->freeLinks, &link);
  pel->freeLinkCount = Pel::kLinks;
  pel->rangeBlockTaken = {};
}

LibraryStatus startWorkers(Pel* pel) {
  pel->nextWorker = pel->registeredCount = 0;
  // Must precede the threads, which leave at once when they find it false. After a failed start it
  // also makes recycle stop those already running.
  pel->running = true;
  for (int32_t i = 0; i < pel->workerCount; ++i)
    KVR_TRY(kvr_swp_Thread_start(&pel->threads[i], kvr_swp_Pel_workerMain, pel));
  while (pel->registeredCount < pel->workerCount) sched_yield();
  return kOk;
}

// Clears `running` and signals under the lock, so no worker can slip into a wait between its test
// and the signal. The lock is released before the joins, because workers need it to leave.
LibraryStatus stopWorkers(Pel* pel) {
  {
    const kvr_swp_LockGuard guard(&pel->lock);
    pel->droppedWork = pel->incompleteCommands > 0;
    pel->running = false;
    kvr_swp_Condition_signalAll(&pel->queueCondition);
    kvr_swp_Condition_signalAll(&pel->eventCondition);
  }
  LibraryStatus status = kOk;
  for (kvr_swp_Thread& thread : pel->threads) status |= kvr_swp_Thread_join(&thread);
  while (pel->visitors > 0) sched_yield();
  // Looked at again, since commands under way at the stop may have completed meanwhile.
  pel->droppedWork = pel->incompleteCommands > 0;
  return status;
}

}  // namespace

LibraryStatus kvr_swp_construct_Pel(kvr_swp_Pel* pel, kvr_swp_Env* env) {
  if (!pel) return kErrorArgument;
  clearRecord(pel);
  pel->env = env;
  kvr_swp_construct_Lock(&pel->lock, env);
  kvr_swp_construct_Condition(&pel->queueCondition, env);
  kvr_swp_construct_Condition(&pel->eventCondition, env);
  for (kvr_swp_Thread& thread : pel->threads) kvr_swp_construct_Thread(&thread, env);
  return kOk;
}

LibraryStatus kvr_swp_Pel_init(kvr_swp_Pel* pel) {
  KVR_TRY(kvr_swp_Pel_recycle(pel));
  KVR_TRY(resolveParams(pel));
  resetPools(pel);

  // Covers each failure from here on. If the lock or a condition fails, `running` is still false
  // and recycle skips the workers.
  ScopeExit unwind([&] { kvr_swp_Pel_recycle(pel); });
  KVR_TRY(kvr_swp_Lock_init(&pel->lock, kvr_swp_kReentrantLock));
  KVR_TRY(kvr_swp_Condition_init(&pel->queueCondition, &pel->lock));
  KVR_TRY(kvr_swp_Condition_init(&pel->eventCondition, &pel->lock));
  KVR_TRY(startWorkers(pel));
  unwind.dismiss();
  return kOk;
}

// Undoes init in reverse, the conditions before the lock they belong to. A failure ends it there,
// with the later parts untouched.
LibraryStatus kvr_swp_Pel_recycle(kvr_swp_Pel* pel) {
  if (!pel) return kErrorArgument;
  if (pel->running) KVR_TRY(stopWorkers(pel));
  KVR_TRY(kvr_swp_Condition_recycle(&pel->eventCondition));
  KVR_TRY(kvr_swp_Condition_recycle(&pel->queueCondition));
  return kvr_swp_Lock_recycle(&pel->lock);
}

LibraryStatus kvr_swp_destruct_Pel(kvr_swp_Pel* pel) {
  KVR_TRY(kvr_swp_Pel_recycle(pel));
  clearRecord(pel);
  return kOk;
}

// Sets all but the hooks and their argument back to the defaults.
LibraryStatus kvr_swp_Pel_resetParams(kvr_swp_PelParams* params) {
  if (!params) return kErrorArgument;
  *params = {.hookArgument = params->hookArgument,
             .onWorkerStart = params->onWorkerStart,
             .onWorkerExit = params->onWorkerExit};
  return kOk;
}

LibraryStatus kvr_swp_Pel_getParams(const kvr_swp_Pel* pel, kvr_swp_PelParams* params) {
  if (!pel || !params) return kErrorArgument;
  if (pel->running) {
    *params = pel->paramsInUse;
  } else {
    kvr_swp_Pel_resetParams(params);
    // Agrees with getNumberOfWorkers, which gives 1 for a queue that is null or not running.
    params->numberOfWorkers = 1;
  }
  return kOk;
}

int32_t kvr_swp_Pel_getNumberOfWorkers(const kvr_swp_Pel* pel) {
  return pel && pel->running ? pel->paramsInUse.numberOfWorkers : 1;
}
