// kvr_swp_PelSideTask: work beside the caller's own, a task of the work queue or done at once where there is none or
// it refuses.
#pragma once

#include <sched.h>

#include <type_traits>
#include <utility>

#include "concurrent/kvr_swp_pel.h"
#include "core/precondition.h"

class kvr_swp_PelSideTask {
 public:
  // `body()` gives a LibraryStatus, or `body(workQueue)` where it takes the queue whose task runs it, null when it runs
  // on the caller's thread. The body and the task must last until finish, and a task starts again only after that.
  template <class Body>
  void start(kvr_swp_Pel* workQueue, Body& body) {
    KVR_EXPECTS(!run_);
    body_ = const_cast<void*>(static_cast<const void*>(&body));
    run_ = [](void* work, kvr_swp_Pel* runningOn) {
      Body& self = *static_cast<Body*>(work);
      if constexpr (std::is_invocable_v<Body&, kvr_swp_Pel*>) {
        return self(runningOn);
      } else {
        return self();
      }
    };
    // The queue's lock hands these to the worker that takes the task.
    begun_.store(false, std::memory_order_relaxed);
    done_.store(false, std::memory_order_relaxed);
    const bool queued =
        workQueue && kvr_swp_Pel_enqueueTask(workQueue, &kvr_swp_pelKernel<runOnce>, this, 0, nullptr, nullptr) == kOk;
    workQueue_ = queued ? workQueue : nullptr;
    if (!queued) runOnce(this, nullptr);
  }

  // Whether the body has returned, so that what it wrote may be read, though finish is still due.
  bool done() const { return done_.load(std::memory_order_acquire); }

  // Helps with queued work until the task is done, and does it here if a stopped queue dropped it. It never returns
  // while a worker runs the body. The body's status, or kOk when no task has been started since the last finish.
  LibraryStatus finish() {
    if (!run_) return kOk;
    if (workQueue_) {
      kvr_swp_Pel_persist(kvr_swp_Pel_helpUntil, std::exchange(workQueue_, nullptr), isDone,
                          static_cast<const void*>(this));
    }
    runOnce(this, nullptr);
    while (!done_.load(std::memory_order_acquire)) sched_yield();
    run_ = nullptr;
    return status_;
  }

 private:
  static LibraryStatus runOnce(void* task, const kvr_swp_PelInfo* info) {
    kvr_swp_PelSideTask& self = *static_cast<kvr_swp_PelSideTask*>(task);
    if (self.begun_.exchange(true, std::memory_order_acq_rel)) return kOk;
    self.status_ = self.run_(self.body_, info ? info->pel : nullptr);
    self.done_.store(true, std::memory_order_release);
    return kOk;
  }
  static bool isDone(const void* task) {
    return static_cast<const kvr_swp_PelSideTask*>(task)->done_.load(std::memory_order_acquire);
  }

  void* body_ = nullptr;
  LibraryStatus (*run_)(void* body, kvr_swp_Pel* runningOn) = nullptr;
  kvr_swp_Pel* workQueue_ = nullptr;
  std::atomic<bool> begun_ = false, done_ = false;
  LibraryStatus status_ = kOk;
};
