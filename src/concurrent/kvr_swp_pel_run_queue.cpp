// Part of the work queue, Pel (concurrent/kvr_swp_pel.h).
#include "concurrent/kvr_swp_pel_run_queue.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

namespace {

using Pel = kvr_swp_Pel;
using Command = kvr_swp_PelCommand;
using Range = kvr_swp_PelRange;
using Stage = Command::Stage;

// The lowest `count` processors of the mask.
uint32_t lowestOf(uint32_t mask, int32_t count) {
  uint32_t lowest = 0;
  for (; count > 0 && mask != 0; --count) {
    const uint32_t processor = mask & -mask;
    lowest |= processor;
    mask -= processor;
  }
  return lowest;
}

// Threads get the mask's processors from the highest down, and round again. Without a mask, one each of the
// lowest that the queue may use.
uint32_t processorOfThread(const kvr_swp_Pel* pel, int32_t threadIndex) {
  const kvr_swp_PelParams& params = pel->paramsInUse;
  uint32_t mask = params.affinityMask ? kvr_swp_Syscall_within(params.affinityMask, pel->processors)
                                      : lowestOf(pel->processors, params.numberOfWorkers);
  if (mask == 0) return 0;
  for (int32_t skip = threadIndex % std::popcount(mask); skip > 0; --skip) mask -= std::bit_floor(mask);
  return std::bit_floor(mask);
}

void setRange(Range& range, int64_t start, int64_t end) {
  range.start = static_cast<int32_t>(start);
  range.end = static_cast<int32_t>(end);
}

// Gives each thread a range of the kernel's items, if the pool has a block left.
void splitItems(Pel* pel, Command* command) {
  const int32_t threads = pel->paramsInUse.numberOfWorkers;
  const auto blocks = std::span(pel->rangeBlockTaken).first(Pel::kRanges / threads);
  const auto block = std::find(blocks.begin(), blocks.end(), false);
  if (block == blocks.end()) return;
  *block = true;
  command->ranges = &pel->rangeSlots[(block - blocks.begin()) * threads];

  const int64_t items = command->items.end;
  for (int32_t i = 0; i < threads; ++i) {
    if (pel->paramsInUse.workStealing) {
      setRange(command->ranges[i], 0, i == 0 ? items : 0);
    } else {
      setRange(command->ranges[i], items * i / threads, items * (i + 1) / threads);
    }
  }
}

// Moves the front half of the largest range into `loot`. False when no item is left.
bool steal(std::span<Range> ranges, Range& loot) {
  const auto remaining = [](const Range& range) { return range.end - range.start; };
  for (;;) {
    Range& victim = *std::ranges::max_element(ranges, {}, remaining);
    int32_t start = victim.start;
    if (start >= victim.end && std::ranges::all_of(ranges, [&](const Range& range) { return remaining(range) <= 0; })) {
      return false;
    }
    const int32_t middle = start + (victim.end - start + 1) / 2;
    if (start < middle && victim.start.compare_exchange_strong(start, middle)) {
      setRange(loot, start, middle);
      return true;
    }
  }
}

// A waiter may take its own command from further back.
void takeOffQueue(Pel* pel, Command* command) {
  if (command->stage != Stage::kQueued) return;
  Command* before = nullptr;
  for (Command* queued = pel->queueHead; queued != command; queued = queued->next) before = queued;
  (before ? before->next : pel->queueHead) = command->next;
  if (pel->queueTail == command) pel->queueTail = before;
  command->stage = Stage::kTaken;
}

void complete(Pel* pel, Command* command) {
  if (const Range* ranges = std::exchange(command->ranges, nullptr)) {
    pel->rangeBlockTaken[(ranges - pel->rangeSlots.data()) / pel->paramsInUse.numberOfWorkers] = false;
  }
  while (kvr_swp_PelLink* link = command->dependents) {
    link->command->status |= command->status;
    if (--link->command->pendingCount == 0) kvr_swp_Pel_makeReady(pel, link->command);
    command->dependents = link->next;
    link->next = std::exchange(pel->freeLinks, link);
    ++pel->freeLinkCount;
  }
  // An execute's caller may sleep until its own kernel is complete, and is no watcher for that.
  const bool awaited = command->outcome || pel->sleepingWatchers > 0;
  if (command->outcome) *command->outcome = command->status;
  command->stage = Stage::kComplete;
  --pel->incompleteCommands;
  kvr_swp_Pel_freeIfUnused(pel, command);
  if (awaited) kvr_swp_Condition_signalAll(&pel->eventCondition);
}

}  // namespace

void kvr_swp_Pel_makeReady(kvr_swp_Pel* pel, kvr_swp_PelCommand* command, int32_t joining) {
  command->stage = Stage::kQueued;
  const bool wasEmpty = !pel->queueHead;
  (wasEmpty ? pel->queueHead : pel->queueTail->next) = command;
  pel->queueTail = command;

  // A worker sleeps only on an empty queue, so each command wakes at least one unless its submitter takes it: no
  // command waits while every worker sleeps. One that is awake already takes the command before it sleeps again.
  const int32_t usable = command->isTask() || command->status != kOk ? 1 : command->items.end;
  for (int32_t woken = std::min(usable - joining, pel->workerCount); woken > 0; --woken)
    kvr_swp_Condition_signal(&pel->queueCondition);
  // Helpers sleep only while there is nothing that they might take.
  if (wasEmpty && pel->sleepingHelpers > 0) kvr_swp_Condition_signalAll(&pel->eventCondition);
}

bool kvr_swp_Pel_freeIfUnused(kvr_swp_Pel* pel, kvr_swp_PelCommand* command) {
  if (command->stage != Stage::kComplete || command->references > 0) return false;
  command->stage = Stage::kFree;
  ++pel->freeCommands;
  return true;
}

kvr_swp_PelParticipant::kvr_swp_PelParticipant(kvr_swp_Pel* pel, int32_t threadIndex, uint32_t presentMask)
    : pel_(pel), info_{.pel = pel, .threadIndex = threadIndex}, presentMask_(presentMask) {
  const kvr_swp_PelParams& params = pel->paramsInUse;
  const uint32_t mask = kvr_swp_Syscall_within(params.affinityMask, pel->processors);
  pinMask_ = params.pinEachThread ? processorOfThread(pel, threadIndex) : mask;
  widenMask_ = params.pinEachThread || params.affinityMask ? mask : pel->processors;
}

void kvr_swp_PelParticipant::takePart(kvr_swp_PelCommand* command) {
  const bool isFirst = command->pendingCount++ == 0;

  if (command->status == kOk) {
    if (command->isTask()) {
      takeOffQueue(pel_, command);
    } else if (isFirst) {
      splitItems(pel_, command);
    }
    const LibraryStatus status = runUnlocked(command);
    command->status |= status;
  } else if (command->runner != kvr_swp_Pel_idleKernel) {
    // What it waited for has failed, which a marker only passes on.
    command->status |= kWorkDropped;
  }

  // No item is left untaken once any participant is through, so nobody else need join.
  takeOffQueue(pel_, command);
  if (--command->pendingCount == 0) complete(pel_, command);
}

LibraryStatus kvr_swp_PelParticipant::runUnlocked(kvr_swp_PelCommand* command) {
  // All outside callers have index 0, and a body that waits can come back to its own kernel.
  const uint32_t ownRange = 1u << info_.threadIndex;
  const bool ownsRange = (command->rangeOwners & ownRange) == 0;
  command->rangeOwners |= ownRange;
  info_.itemCount = command->items.end;
  info_.event = command->event;

  kvr_swp_Lock_unlock(&pel_->lock);
  const ScopeExit lockAgain([this] { kvr_swp_Lock_lock(&pel_->lock); });
  if (command->isTask()) return runTask(command);
  pinned_ = pin();
  if (!command->ranges) return runRange(command, command->items);
  return pel_->paramsInUse.workStealing ? runStealing(command, ownsRange) : runShares(command);
}

bool kvr_swp_PelParticipant::moveTo(uint32_t mask) {
  // A pin is renewed each time, since a body or a wait inside it may have moved the thread.
  if (mask == 0 || (mask == pel_->processors && mask == presentMask_)) return true;
  if (kvr_swp_Syscall_setThreadAffinityMask(pel_->env, mask) != kOk) return false;
  presentMask_ = mask;
  moved_ = true;
  return true;
}

LibraryStatus kvr_swp_PelParticipant::runTask(kvr_swp_PelCommand* command) {
  std::atomic<int32_t> counter = 0;
  moveTo(widenMask_);
  pinned_ = true;
  return command->runner(&info_, command->argument, &counter, 1, widenMask_, &pinned_);
}

LibraryStatus kvr_swp_PelParticipant::runRange(kvr_swp_PelCommand* command, kvr_swp_PelRange& range) {
  if (range.start >= range.end) return kOk;
  return command->runner(&info_, command->argument, &range.start, range.end, pinMask_, &pinned_);
}

LibraryStatus kvr_swp_PelParticipant::runShares(kvr_swp_PelCommand* command) {
  const int32_t threads = pel_->paramsInUse.numberOfWorkers;
  LibraryStatus status = kOk;
  for (int32_t i = 0; i < threads; ++i) status |= runRange(command, command->ranges[(info_.threadIndex + i) % threads]);
  return status;
}

LibraryStatus kvr_swp_PelParticipant::runStealing(kvr_swp_PelCommand* command, bool ownsRange) {
  Range spare = {};
  Range& own = ownsRange ? command->ranges[info_.threadIndex] : spare;
  for (LibraryStatus status = kOk;;) {
    status |= runRange(command, own);
    const kvr_swp_LockGuard guard(&pel_->lock);
    if (!steal(std::span(command->ranges, pel_->paramsInUse.numberOfWorkers), own)) return status;
  }
}
