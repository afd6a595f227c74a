// The inside of the parallel work queue: how commands get run. Every function here wants the queue's lock held.
#pragma once

#include "concurrent/kvr_swp_pel.h"

// A thread that runs commands: a worker, or a waiter that helps.
class kvr_swp_PelParticipant {
 public:
  // `presentMask` is the thread's affinity if known, else 0.
  kvr_swp_PelParticipant(kvr_swp_Pel* pel, int32_t threadIndex, uint32_t presentMask = 0);

  // Runs a share of a command in the run queue, letting go of the lock meanwhile.
  void takePart(kvr_swp_PelCommand* command);

  // Takes the affinity for kernels. Needs no lock.
  bool pin() { return moveTo(pinMask_); }
  bool hasMoved() const { return moved_; }

 private:
  bool moveTo(uint32_t mask);
  LibraryStatus runUnlocked(kvr_swp_PelCommand* command);
  LibraryStatus runTask(kvr_swp_PelCommand* command);
  LibraryStatus runRange(kvr_swp_PelCommand* command, kvr_swp_PelRange& range);
  LibraryStatus runShares(kvr_swp_PelCommand* command);
  LibraryStatus runStealing(kvr_swp_PelCommand* command, bool ownsRange);

  kvr_swp_Pel* pel_;
  kvr_swp_PelInfo info_;
  uint32_t pinMask_;
  uint32_t widenMask_;    // The affinity for tasks.
  uint32_t presentMask_;  // What was last set, to spare a system call per task.
  bool moved_ = false;
  bool pinned_ = false;
};

// Appends a command that has nothing left to wait for, and wakes as many workers as it can use. `joining` threads,
// the submitter that is about to help with its own command, need no waking.
void kvr_swp_Pel_makeReady(kvr_swp_Pel* pel, kvr_swp_PelCommand* command, int32_t joining = 0);

// Frees a command's record if it is complete and nobody holds its event. True if it did.
bool kvr_swp_Pel_freeIfUnused(kvr_swp_Pel* pel, kvr_swp_PelCommand* command);
