// Part of the work queue, Pel (concurrent/kvr_swp_pel.h).
// Submitting to the parallel work queue, waiting for it, and its events.
#include <algorithm>
#include <optional>
#include <span>

#include "concurrent/kvr_swp_pel_run_queue.h"
#include "core/numeric.h"

namespace {

using Pel = kvr_swp_Pel;
using Command = kvr_swp_PelCommand;
using Stage = Command::Stage;
using Events = std::span<const kvr_swp_PelEvent>;

constexpr uint32_t kProfilingQueries = 4;

// Event numbers keep counting up while there are 256 records, so events 5 and 261 both select
// record 5. The pointer is never null, but the record may by now belong to a later command.
// Comparing `event` with the record's own number tells the two apart.
Command* recordOf(Pel* pel, kvr_swp_PelEvent event) { return &pel->commands[event % Pel::kCommands]; }
// A freed record counts as done, so waiting for an event whose record has been given back ends at
// once.
bool isIncomplete(const Command& command) { return command.stage != Stage::kFree && command.stage != Stage::kComplete; }
bool isUntaken(const Command& command) { return command.stage == Stage::kWaiting || command.stage == Stage::kQueued; }

LibraryStatus statusWhenStopped(const Pel* pel) { return pel && pel->droppedWork ? kWorkDropped : kOk; }

// Runs `action` under the lock of a running queue, which cannot be torn down meanwhile. Nothing for any other queue.
template <class Action>
std::optional<LibraryStatus> visit(Pel* pel, Action action) {
  if (!pel) return std::nullopt;
  // The count goes up before `running` is read. In the other order the queue could be stopped
  // between the two steps without knowing of this call, and the lock could go away under it.
  ++pel->visitors;
  // Declared before the guard and so run after it: the call counts as in progress until the lock
  // has been released.
  const ScopeExit leave([&] { --pel->visitors; });
  if (!pel->running) return std::nullopt;
  const kvr_swp_LockGuard guard(&pel->lock);
  return action();
}

// Index 0 belongs to outside callers if they take part, which shifts the workers up by one: the
// worker at position 2 gets index 3, or 2 if callers stay out. Workers are looked up first, so a
// body that waits on a worker thread keeps that worker's index. A thread without an index can only
// sleep while it waits.
std::optional<kvr_swp_PelParticipant> helperForThisThread(Pel* pel) {
  const auto workers = std::span(pel->threadIds).first(pel->workerCount);
  const auto worker = std::find(workers.begin(), workers.end(), kvr_swp_Thread_getId());
  const bool callerTakesPart = pel->paramsInUse.callerTakesPart;
  if (worker != workers.end())
    return kvr_swp_PelParticipant(pel, static_cast<int32_t>(worker - workers.begin()) + callerTakesPart);
  if (callerTakesPart) return kvr_swp_PelParticipant(pel, 0);
  return std::nullopt;
}

// What a waiter needs to be woken for, besides work that it could take.
enum class Awaits : bool {
  kOwnKernel,  // An execute's own kernel, whose completion always wakes the waiters.
  kAnyChange,  // Any completion or freed record.
};

// Waits until `done`. A thread that may help takes part meanwhile in the queued command that `pick` names, if any.
template <class Done, class Pick>
LibraryStatus waitWithHelp(Pel* pel, Done done, Pick pick, Awaits awaits = Awaits::kAnyChange) {
  if (done()) return kOk;
  const kvr_swp_PelParams& params = pel->paramsInUse;
  std::optional<kvr_swp_PelParticipant> helper = helperForThisThread(pel);
  // Runs on every way out, including a timeout or a stop, and acts only if helping has moved the
  // thread.
  const ScopeExit giveAffinityBack([&] {
    if (helper && helper->hasMoved() && params.callerTakesPart && (params.pinEachThread || params.affinityMask)) {
      const uint32_t mask = params.callerAffinityMask ? params.callerAffinityMask : kvr_swp_kAllProcessors;
      kvr_swp_Syscall_setThreadAffinityMask(pel->env, kvr_swp_Syscall_within(mask, pel->processors));
    }
  });

  // The lock is held here except while a body runs or the thread sleeps, so no completion can slip
  // in between asking `done` and going to sleep. As `done` is asked before `running`, a wait that
  // has been met gives kOk even if the queue is stopping.
  while (!done()) {
    if (!pel->running) return kWorkDropped;
    if (Command* command = helper ? pick() : nullptr) {
      helper->takePart(command);
    } else {
      const int32_t waitsForAny = awaits == Awaits::kAnyChange;
      // Other threads read these two counts to decide whether to signal eventCondition, so they
      // must be up before the sleep. They come down again before KVR_TRY can return, or a timeout
      // would leave them too high for good.
      pel->sleepingHelpers += helper.has_value();
      pel->sleepingWatchers += waitsForAny;
      // The limit is for one sleep, not for the whole wait: each wake-up and each command run
      // starts it anew. It is unsigned, so 4000000000 is cut to 2147483647 instead of turning
      // negative.
      const LibraryStatus slept =
          kvr_swp_Condition_awaitMillis(&pel->eventCondition, saturateToInt32(int64_t{params.waitMillis}));
      pel->sleepingHelpers -= helper.has_value();
      pel->sleepingWatchers -= waitsForAny;
      KVR_TRY(slept);
    }
  }
  return kOk;
}

LibraryStatus awaitEvents(Pel* pel, Events events) {
  const auto any = [&](auto test) {
    return std::any_of(events.begin(), events.end(),
                       [&](kvr_swp_PelEvent event) { return test(*recordOf(pel, event)); });
  };
  // Takes the head of the queue, not the awaited command, since that one may itself be waiting for
  // others. Once all the awaited commands are taken or complete, helping cannot speed them up, and
  // the thread sleeps. The result tells only that they ended, not whether they succeeded.
  return waitWithHelp(
      pel, [&] { return !any(isIncomplete); }, [&] { return any(isUntaken) ? pel->queueHead : nullptr; });
}

// Makes `command` wait for `awaited`, once however often it is listed.
void addDependent(Pel* pel, Command* awaited, Command* command) {
  // Walks to the end, which both finds a duplicate and keeps the dependents in order of
  // submission, the order in which `complete` releases them. The free list is not tested for null:
  // `submit` has made sure of enough links.
  kvr_swp_PelLink** end = &awaited->dependents;
  for (; *end; end = &(*end)->next) {
    if ((*end)->command == command) return;
  }
  *end = std::exchange(pel->freeLinks, pel->freeLinks->next);
  **end = {.command = command};
  --pel->freeLinkCount;
  ++command->pendingCount;
}

// `joining` is 1 when the submitter goes on to take part in the command itself.
LibraryStatus submit(Pel* pel, kvr_swp_PelRunner runner, void* argument, int32_t itemCount, Events waitList,
                     kvr_swp_PelEvent* event, int32_t joining = 0) {
  // Duplicates share a link, so no list needs more than one per record: 2000 events need 256
  // links. Without this cap such a list would wait for more links than the pool has.
  const auto linksNeeded = std::min<int64_t>(std::ssize(waitList), Pel::kCommands);
  KVR_TRY(waitWithHelp(
      pel, [&] { return pel->freeCommands > 0 && pel->freeLinkCount >= linksNeeded; }, [&] { return pel->queueHead; }));
  // The wait gives kOk as soon as there is room, even if the queue has been stopped in the
  // meantime.
  if (!pel->running) return kWorkDropped;

  while (recordOf(pel, pel->nextEvent)->stage != Stage::kFree) ++pel->nextEvent;
  // The search above ends because a free record is known to exist and the lock is still held.
  // Fields not named here start at zero, so the stage is kFree. Without an `event` to hand back
  // there is no reference, and the record is freed as soon as the command completes.
  auto* command = new (recordOf(pel, pel->nextEvent)) Command{.runner = runner,
                                                              .argument = argument,
                                                              .items = {0, itemCount},
                                                              .event = pel->nextEvent,
                                                              .references = event != nullptr};
  ++pel->nextEvent;
  --pel->freeCommands;
  ++pel->incompleteCommands;
  if (event) *event = command->event;

  // The record still counts as free here, so a stale event that selects it does not make it wait for itself.
  for (const kvr_swp_PelEvent awaited : waitList) {
    if (isIncomplete(*recordOf(pel, awaited))) addDependent(pel, recordOf(pel, awaited), command);
  }
  command->stage = Stage::kWaiting;
  // No awaited command can have completed since its link was made, as the lock was held
  // throughout. If any are pending, the last to complete makes this one ready.
  if (command->pendingCount == 0) kvr_swp_Pel_makeReady(pel, command, joining);
  return kOk;
}

LibraryStatus addReferences(Pel* pel, kvr_swp_PelEvent event, int32_t count) {
  Command* command = recordOf(pel, event);
  // A different number means that the record has passed to a later command, whose count must not
  // be touched.
  if (command->event != event || command->references == 0) return kErrorState;
  command->references += count;
  // Dropping the last reference to a complete command frees its record, which a submitter may be
  // sleeping for. If the command is still incomplete, `complete` frees it later.
  if (kvr_swp_Pel_freeIfUnused(pel, command) && pel->sleepingWatchers > 0)
    kvr_swp_Condition_signalAll(&pel->eventCondition);
  return kOk;
}

LibraryStatus runToCompletion(Pel* pel, kvr_swp_PelRunner runner, void* argument, int32_t itemCount) {
  kvr_swp_PelEvent event;
  // A caller that joins in saves one wake-up: for 4 items and 8 workers, 3 are signalled instead
  // of 4.
  KVR_TRY(submit(pel, runner, argument, itemCount, {}, &event, helperForThisThread(pel) ? 1 : 0));

  // Holding the event until the wait returns would let deeply nested executes use up the records.
  Command* command = recordOf(pel, event);
  std::optional<LibraryStatus> outcome;
  // The lock has not been released since the record was made, so this is in place before the
  // command can complete.
  command->outcome = &outcome;
  command->references = 0;

  // Only its own: another command, a long task say, would keep this thread from its caller long after its own is done.
  const auto done = [&] { return outcome.has_value(); };
  // Reads the record only while `outcome` is empty. `complete` fills that before it frees the
  // record, so until then the record cannot be another command's.
  const auto own = [&] { return command->stage == Stage::kQueued ? command : nullptr; };
  while (waitWithHelp(pel, done, own, Awaits::kOwnKernel) == kErrorTimeout) continue;
  // The queue may have been stopped under bodies that still use the argument.
  while (!done() && command->pendingCount > 0) kvr_swp_Condition_await(&pel->eventCondition);
  // The record outlives this call if its command never ran, and must not keep the address of a
  // local variable.
  if (!done()) command->outcome = nullptr;
  return outcome.value_or(kWorkDropped);
}

// An item count of 0 stands for a task.
LibraryStatus runWithoutQueue(const kvr_swp_PelKernel* kernel, void* argument, int32_t itemCount) {
  const kvr_swp_PelInfo info = {.itemCount = static_cast<uint32_t>(itemCount)};
  const auto* body = &kernel->singleRunner;
  LibraryStatus status = kOk;
  // A range body gets all items in one call, say 0 to 100, while the queue's runner passes them
  // singly. The item loop goes on after a failure, as that runner does.
  switch (kernel->kind()) {
    case PelKernelKind::kTask: return (*std::get_if<kvr_swp_PelTaskBody>(body))(argument, &info);
    case PelKernelKind::kRange: return (*std::get_if<kvr_swp_PelRangeBody>(body))(argument, 0, itemCount, &info);
    case PelKernelKind::kItem:
      for (int32_t i = 0; i < itemCount; ++i) status |= (*std::get_if<kvr_swp_PelItemBody>(body))(argument, i, &info);
  }
  return status;
}

// A negative count has to be refused here, because the span would take it for an enormous length.
bool isValid(const kvr_swp_PelKernel* kernel, int32_t waitCount = 0, const kvr_swp_PelEvent* waitList = nullptr) {
  return kernel && kernel->parallelRunner && waitCount >= 0 && (waitCount == 0 || waitList);
}

}  // namespace

LibraryStatus kvr_swp_Pel_enqueueCommand(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                         int32_t itemCount, int32_t waitCount, const kvr_swp_PelEvent* waitList,
                                         kvr_swp_PelEvent* event) {
  // Here the result is the body's own status, not that of submitting it. The wait list is not
  // looked at and `event` is not written.
  if (!pel) return runWithoutQueue(kernel, argument, itemCount);
  const auto action = [&] {
    return submit(pel, kernel->parallelRunner, argument, itemCount, Events(waitList, waitCount), event);
  };
  return visit(pel, action).value_or(kWorkDropped);
}

LibraryStatus kvr_swp_Pel_enqueueKernel(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                        int32_t itemCount, int32_t waitCount, const kvr_swp_PelEvent* waitList,
                                        kvr_swp_PelEvent* event) {
  if (!isValid(kernel, waitCount, waitList) || itemCount < kvr_swp_kFewestKernelItems) return kErrorArgument;
  // A count of 0 marks a task, so the caller's body would run once. The idle kernel replaces it,
  // and the command can still be waited for and passes on the statuses of those it waited for.
  if (itemCount == 0) kernel = &kvr_swp_pelKernel<kvr_swp_Pel_idleKernelEnd>;
  return kvr_swp_Pel_enqueueCommand(pel, kernel, argument, itemCount, waitCount, waitList, event);
}

LibraryStatus kvr_swp_Pel_enqueueTask(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                      int32_t waitCount, const kvr_swp_PelEvent* waitList, kvr_swp_PelEvent* event) {
  if (!isValid(kernel, waitCount, waitList)) return kErrorArgument;
  return kvr_swp_Pel_enqueueCommand(pel, kernel, argument, 0, waitCount, waitList, event);
}

LibraryStatus kvr_swp_Pel_execute(kvr_swp_Pel* pel, const kvr_swp_PelKernel* kernel, void* argument,
                                  int32_t itemCount) {
  if (!isValid(kernel) || itemCount < kvr_swp_kFewestKernelItems) return kErrorArgument;
  if (itemCount == 0) return kOk;
  if (!pel) return runWithoutQueue(kernel, argument, itemCount);
  return visit(pel, [&] { return runToCompletion(pel, kernel->parallelRunner, argument, itemCount); })
      .value_or(kWorkDropped);
}

LibraryStatus kvr_swp_Pel_waitForEvents(kvr_swp_Pel* pel, int32_t count, const kvr_swp_PelEvent* events) {
  if (count < 1 || !events) return kErrorArgument;
  return visit(pel, [&] { return awaitEvents(pel, Events(events, count)); }).value_or(statusWhenStopped(pel));
}

LibraryStatus kvr_swp_Pel_finish(kvr_swp_Pel* pel) {
  const auto action = [&] {
    // Counts commands submitted during the wait as well. A body run by this queue cannot see the
    // count reach 0, as its own command stays incomplete until it returns.
    return waitWithHelp(
        pel, [&] { return pel->incompleteCommands == 0; }, [&] { return pel->queueHead; });
  };
  return visit(pel, action).value_or(statusWhenStopped(pel));
}

LibraryStatus kvr_swp_Pel_helpUntil(kvr_swp_Pel* pel, bool (*done)(const void* argument), const void* argument) {
  if (!done) return kErrorArgument;
  const auto action = [&] {
    // `done` is called with the queue's lock held, so it should be quick. A change that no
    // completion follows may go unnoticed until the sleep times out.
    return waitWithHelp(
        pel, [&] { return done(argument); }, [&] { return pel->queueHead; });
  };
  return visit(pel, action).value_or(statusWhenStopped(pel));
}

LibraryStatus kvr_swp_Pel_retainEvent(kvr_swp_Pel* pel, kvr_swp_PelEvent event) {
  return visit(pel, [&] { return addReferences(pel, event, 1); }).value_or(kOk);
}

LibraryStatus kvr_swp_Pel_releaseEvent(kvr_swp_Pel* pel, kvr_swp_PelEvent event) {
  return visit(pel, [&] { return addReferences(pel, event, -1); }).value_or(kOk);
}

LibraryStatus kvr_swp_Pel_getEventInfo(kvr_swp_Pel* pel, kvr_swp_PelEvent event, int32_t query, LibraryStatus* answer) {
  if (query != kvr_swp_kPelEventStatus || !answer) return kErrorArgument;
  const std::optional<LibraryStatus> status = visit(pel, [&] {
    const Command* command = recordOf(pel, event);
    if (command->stage == Stage::kFree) return kErrorState;
    *answer = command->stage == Stage::kComplete ? command->status : kWorkPending;
    return kOk;
  });
  // With no running queue nothing is pending, so the call succeeds and the answer is kOk, or
  // kWorkDropped if commands were left over at the stop.
  if (!status) *answer = statusWhenStopped(pel);
  return status.value_or(kOk);
}

LibraryStatus kvr_swp_Pel_getEventProfilingInfo(kvr_swp_Pel*, kvr_swp_PelEvent, uint32_t query, uint64_t* answer) {
  if (query >= kProfilingQueries || !answer) return kErrorArgument;
  *answer = 0;
  return kOk;
}
