/*
 * Runs tracking, solving, stitching and redrawing tasks on one background thread. After init has
 * set both queues, run starts threadMain, which takes a task, gives it to perform and lets the
 * helper for its kind send any result through answer. Statuses travel back up the same path, and
 * the first one that is not kOk ends the thread. Besides the queues, the thread and its owner
 * share the atomics state and ended: stop moves state to kStopRequested, lets the thread finish
 * what is queued and joins it.
 */
#include "panorama/engine/tasks/task_worker.h"

#include <numeric>
#include <optional>

#include "core/kvr_swp_allocation.h"
#include "core/spin.h"
#include "panorama/canvas/stitching/stitcher.h"

namespace {

using Worker = kvr_swp_Panorama4MT;
using engine::Motion;

// The sequence that shuffles an erasing redraw, so that it is not always the later frames that look redundant.
class Shuffle {
 public:
  Shuffle(int32_t generation, uint32_t eraseCounter)
      : state_((static_cast<uint32_t>(generation) | eraseCounter << 15) * 123456789 + 12345) {}

  void step() { state_ = nextSeed(state_); }
  // The count must not be zero, since it is the divisor. A state of 100 becomes 3 after the shift,
  // so a count of 2 picks index 1.
  size_t pick(size_t count) const { return (state_ >> 5) % count; }

 private:
  uint32_t state_;
};

template <class Init, class... Arguments>
LibraryStatus answer(Worker* self, Init init, const Arguments&... arguments) {
  return engine::send(self->resultQueue, self->env, init, arguments...);
}

LibraryStatus trackPyramid(const Panorama4MTAddImageTask& task) {
  kvr_swp_MotionEstimator* estimator = task.estimator;
  KVR_TRY(kvr_swp_MotionEstimator_loadFeatData(estimator, task.features));
  KVR_TRY(kvr_swp_MotionEstimator_setState(estimator, nullptr, &task.prediction));
  // The task's pyramid only stands in for the estimator's own during addImage, which gets no
  // image. The status is kept rather than returned at once, so that the estimator gets its own
  // pointer back after a failure too.
  kvr_swp_Image* own = std::exchange(estimator->currentPyramid, task.pyramid);
  const LibraryStatus status = kvr_swp_MotionEstimator_addImage(estimator, nullptr);
  estimator->currentPyramid = own;
  return status;
}

LibraryStatus addImage(Worker* self, const Panorama4MTAddImageTask& task) {
  KVR_TRY(trackPyramid(task));
  int32_t failure;
  kvr_swp_MotionEstimator_getFailureCode(task.estimator, &failure);
  // A pair of frames that cannot be matched sends no result, yet counts as success, because an
  // error here would end the whole thread.
  if (failure != 0) return kOk;

  Motion tracked = kIdentityMotion, continuation;
  KVR_TRY(kvr_swp_MotionEstimator_outputMvecReal(task.estimator, &tracked));
  KVR_TRY(engine::motionBetween(&continuation, task.referenceA, task.referenceB));
  // The right factor applies first: the tracked motion, then the step from referenceA to
  // referenceB.
  const Motion motion = engine::normalisedProduct(continuation, tracked);
  return answer(self, kvr_swp_Panorama4MTTask_initSGAddImageResult, task.first, task.second, &motion);
}

LibraryStatus solve(Worker* self, Panorama4MTSolveTask& task) {
  std::optional<SpinGuard> guard;
  // The lock is optional. If the solve fails, the function returns without an answer and the
  // guard's destructor releases the lock.
  if (task.lock) guard.emplace(*task.lock);
  KVR_TRY(kvr_swp_MILsm_solve(&task.solver));
  guard.reset();  // The answer may have to wait for the thread that wants the lock.
  return answer(self, kvr_swp_Panorama4MTTask_initSolveMILsmResult, &task.solver, task.settings);
}

LibraryStatus stitch(Worker* self, const Panorama4MTStitchTask& task) {
  // The status is held back so that an answer goes out even when stitching failed.
  const LibraryStatus status = kvr_swp_Panorama4Stitcher_stitch(task.stitcher, task.image, &task.motion, true);
  return status | answer(self, kvr_swp_Panorama4MTTask_initStitchResult);
}

LibraryStatus drawInOrder(kvr_swp_Env*, const Panorama4MTRedraw& task) {
  for (const Panorama4MTRedrawFrame& frame : engine::framesOf(task))
    KVR_TRY(kvr_swp_Panorama4Stitcher_stitch(task.stitcher, frame.image, &frame.motion, true));
  return kOk;
}

// Draws each frame once in shuffled order and marks those that added no new cell to what was drawn
// before them. The same generation, erase counter and frame count give the same order again.
LibraryStatus drawShuffledAndMarkRedundant(kvr_swp_Env* env, const Panorama4MTRedraw& task) {
  const kvr_swp_Scratch<int32_t> order(env, task.count);
  if (!order) return kErrorMemory;
  std::iota(order.begin(), order.end(), 0);
  Shuffle shuffle(task.generation.value, task.eraseCounter);
  for (int32_t i = 0; i < task.count; ++i) shuffle.step();

  for (size_t remaining = order.size(); remaining > 0; --remaining, shuffle.step()) {
    const auto picked = order.begin() + shuffle.pick(remaining);
    Panorama4MTRedrawFrame& frame = task.frames[*picked];
    // Closes the gap, so that the first remaining - 1 entries are the frames not yet drawn. From 0
    // 1 2 3, picking index 1 draws frame 1 and leaves 0 2 3 3, of which the next round sees only
    // the first three.
    std::copy(picked + 1, order.begin() + remaining, picked);
    KVR_TRY(kvr_swp_Panorama4Stitcher_stitch(task.stitcher, frame.image, &frame.motion, true));
    // Only a kept frame may become redundant; any other flag stays as it was.
    if (task.stitcher->newCellCount == 0 && frame.eraseFlag == Panorama4EraseFlag::kKept)
      frame.eraseFlag = Panorama4EraseFlag::kRedundant;
  }
  return kOk;
}

LibraryStatus redraw(kvr_swp_Env* env, const Panorama4MTRedraw& task, decltype(drawInOrder) draw) {
  // A redraw whose generation has been overtaken is skipped as a success and leaves the canvas
  // alone. A negative generation always draws. The counter is read only here, so a redraw that has
  // begun runs on even if the counter moves.
  if (task.generation.value >= 0 && task.generation.value != task.generation.counter->load()) return kOk;
  KVR_TRY(kvr_swp_Panorama4Image_clear(task.stitcher->canvas));
  KVR_TRY(kvr_swp_Panorama4Stitcher_clear(task.stitcher));
  return draw(env, task);
}

LibraryStatus perform(Worker* self, kvr_swp_Panorama4MTTask& task) {
  using enum Panorama4MTTaskKind;
  switch (task.kind) {
    case kAddImageTask: return addImage(self, task.addImage);
    case kSolveTask: return solve(self, task.solve);
    case kStitchTask: return stitch(self, task.stitch);
    case kRedrawTask: {
      // Finished before the answer is made, which is sent for a skipped or failed redraw as well.
      const LibraryStatus status = redraw(self->env, task.redraw, drawInOrder);
      return status | answer(self, kvr_swp_Panorama4MTTask_initRedrawResult);
    }
    case kRedrawWithEraseTask: {
      // The drawing must come first, since the answer carries the frames with the erase flags it
      // has just set.
      const LibraryStatus status = redraw(self->env, task.redraw, drawShuffledAndMarkRedundant);
      return status | answer(self, kvr_swp_Panorama4MTTask_initRedrawWithEraseResult, engine::framesOf(task.redraw),
                             task.redraw.eraseCounter);
    }
    default: return kOk;
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4MT(Worker* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_Thread(&self->thread, env);
}

LibraryStatus kvr_swp_destruct_Panorama4MT(Worker* self) {
  // The thread must be joined before its record is destructed. For a worker that is not running,
  // stop does nothing.
  const LibraryStatus status = kvr_swp_Panorama4MT_stop(self);
  return status | kvr_swp_destruct_Thread(&self->thread);
}

LibraryStatus kvr_swp_Panorama4MT_init(Worker* self, kvr_swp_LinkedBlockingQueue* taskQueue,
                                       kvr_swp_LinkedBlockingQueue* resultQueue) {
  self->taskQueue = taskQueue;
  self->resultQueue = resultQueue;
  self->state = Panorama4MTState::kInitialized;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MT_run(Worker* self) {
  self->state = Panorama4MTState::kRunning;
  // Cleared before the start, because a thread that fails at once sets it, and clearing it
  // afterwards would wipe that out.
  self->ended = false;
  const LibraryStatus status = kvr_swp_Thread_start(&self->thread, kvr_swp_Panorama4MT_threadMain, self);
  if (status != kOk) self->ended = true;
  return status;
}

LibraryStatus kvr_swp_Panorama4MT_stop(Worker* self) {
  Panorama4MTState running = Panorama4MTState::kRunning;
  // Only one caller can win this exchange. Another one, or a call when nothing runs, gets kOk
  // without waiting.
  if (!self->state.compare_exchange_strong(running, Panorama4MTState::kStopRequested)) return kOk;
  // Sent after the state has changed. A thread woken earlier could still read kRunning and go back
  // to wait for up to pollMillis.
  kvr_swp_LinkedBlockingQueue_offer(self->taskQueue, self->taskQueue);
  const LibraryStatus status = kvr_swp_Thread_join(&self->thread);
  self->state = Panorama4MTState::kStopped;
  return status;
}

LibraryStatus kvr_swp_Panorama4MT_threadMain(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  for (;;) {
    // A task that was queued before the request to stop is found by the poll after it.
    const bool stopping = self->state == Panorama4MTState::kStopRequested;
    void* message = stopping ? kvr_swp_LinkedBlockingQueue_poll(self->taskQueue)
                             : kvr_swp_LinkedBlockingQueue_pollMillis(self->taskQueue, self->pollMillis);
    if (message && message != self->taskQueue) {
      auto* task = static_cast<kvr_swp_Panorama4MTTask*>(message);
      const LibraryStatus status = perform(self, *task) | engine::discardMessage(task);
      if (status == kOk) continue;
      self->ended = true;  // Before the wake-up, which sends the sweep to look.
      kvr_swp_LinkedBlockingQueue_offer(self->resultQueue, self->resultQueue);
      return status;
    }
    // Reached with no message or with a wake-up. While a stop is pending, successful tasks go
    // round the loop instead, so the queue is worked off first.
    if (stopping) {
      self->ended = true;
      return kOk;
    }
  }
}
