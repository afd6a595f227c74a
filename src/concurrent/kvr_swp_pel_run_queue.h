// The inside of the parallel work queue: how commands get run. Every function here wants the queue's lock held.
#pragma once

#include "concurrent/kvr_swp_pel.h"

// A thread that runs commands: a worker, or a waiter that helps.
class kvr_swp_PelParticipant {
 public:
  kvr_swp_PelParticipant(kvr_swp_Pel* pel, int32_t threadIndex);

  // Runs a share of a command in the run queue, letting go of the lock meanwhile.
  void takePart(kvr_swp_PelCommand* command);

  // Takes the affinity for kernels. Needs no lock.
  bool pin() { return moveTo(pinMask_); }
  bool hasMoved() const { return presentMask_ != 0; }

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
  uint32_t widenMask_;        // The affinity for tasks.
  uint32_t presentMask_ = 0;  // What was last set, to spare a system call per task.
  bool pinned_ = false;
};

// Appends a command that has nothing left to wait for.
void kvr_swp_Pel_makeReady(kvr_swp_Pel* pel, kvr_swp_PelCommand* command);

// Frees a command's record if it is complete and nobody holds its event.
void kvr_swp_Pel_freeIfUnused(kvr_swp_Pel* pel, kvr_swp_PelCommand* command);
