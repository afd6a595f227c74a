// Part of the sweep (panorama/engine/sweep/sweep.h), with panorama/engine/sweep/sweep_tasks.h.
#include "panorama/engine/sweep/sweep_tasks.h"

#include "core/kvr_swp_allocation.h"

namespace {

using Sweep = kvr_swp_Panorama4;

constexpr int32_t kQueueCapacity = 100;
constexpr int32_t kNoRenderLimit = -1;

// The marks are stale if frames have been dropped since they were asked for.
void applyEraseMarks(Sweep* self, const Panorama4MTRedraw& result) {
  // An erased frame's id can be given out again, so a late mark could otherwise land on a frame
  // that it was not made for.
  if (result.eraseCounter != self->eraseCounter) return;
  for (const Panorama4MTRedrawFrame& marked : engine::framesOf(result)) {
    if (auto* frame = kvr_swp_Panorama4_findSelectedFrame(self, marked.id)) frame->eraseFlag = marked.eraseFlag;
  }
}

// The first two results belong to the engine and leave pendingTaskCount alone. The other three
// answer a task sent by post, and each lowers the count by the one that post added.
LibraryStatus applyResult(Sweep* self, const kvr_swp_Panorama4MTTask& result) {
  using enum Panorama4MTTaskKind;
  switch (result.kind) {
    case kAddImageResult: return kvr_swp_Panorama4Engine_acceptSGAddImageResult(self, &result.addImageResult);
    case kSolveResult: return kvr_swp_Panorama4Engine_acceptSolveMiLsmResult(self, &result.solveResult);
    case kRedrawWithEraseResult: applyEraseMarks(self, result.redraw); [[fallthrough]];
    case kStitchResult:
    case kRedrawResult: --self->pendingTaskCount; [[fallthrough]];
    default: return kOk;
  }
}

LibraryStatus applyResults(Sweep* self, kvr_swp_LinkedBlockingQueue* queue) {
  return engine::drain(queue, [self](const kvr_swp_Panorama4MTTask& result) { return applyResult(self, result); });
}

// No more tasks may be under way than a queue holds, or the two threads could wait for each other for ever.
template <class Init, class... Arguments>
LibraryStatus post(Sweep* self, Init init, const Arguments&... arguments) {
  // At 100 tasks this waits until none is pending, not just until there is room for one more.
  if (self->pendingTaskCount >= kQueueCapacity) KVR_TRY(engine::awaitTasks(self));
  KVR_TRY(engine::send(self->param.taskQueue, self->env, init, &self->stitcher, arguments...));
  // Counted only once the task is in the queue. A task that was counted but not sent would keep
  // awaitTasks waiting for a result that never comes.
  ++self->pendingTaskCount;
  return kOk;
}

// The canvas renders from the image later, so it is not released.
LibraryStatus describeForCanvas(Sweep* self, Panorama4MTRedrawFrame* out, const Panorama4SelectedFrame& frame) {
  engine::Motion motion;
  kvr_swp_Image* image;
  // The engine's motion is for frames at full size. The canvas works on the reduced copies, so the
  // motion is scaled down by the same shrinkRatio as the pixels.
  KVR_TRY(kvr_swp_Panorama4Engine_getMotion(self, &motion, &frame.motionId));
  KVR_TRY(engine::getPixels(&self->previewImages, &image, frame.id));
  *out = {frame.id, image, engine::shrunk(motion, self->shrinkRatio), frame.eraseFlag};
  return kOk;
}

LibraryStatus dropRedundantFrames(Sweep* self) {
  LibraryStatus status = kOk;
  // From the end, because each drop moves the later entries down by one. With entries 1 and 3
  // redundant, 3 goes first and 1 keeps its place. A failed drop is remembered but does not stop
  // the others.
  for (int32_t index = self->selected.size - 1; index >= 0; --index) {
    if (self->selected[index].eraseFlag == Panorama4EraseFlag::kRedundant)
      status |= engine::dropSelectedFrame(self, self->selected[index].id);
  }
  return status;
}

LibraryStatus postRedraw(Sweep* self) {
  const kvr_swp_Scratch<Panorama4MTRedrawFrame> frames(self->env, self->selected.size);
  if (!frames) return kErrorMemory;
  for (int32_t index = 0; index < self->selected.size; ++index)
    KVR_TRY(describeForCanvas(self, &frames[index], self->selected[index]));

  const Panorama4MTRedrawGeneration generation = {self->param.solveGeneration, &self->redrawnGeneration};
  // Published before the task is sent, so that the worker can already tell that redraws still in
  // the queue are out of date. The old value is kept for a failure: going from 3 to 4 and back to
  // 3 lets redrawIfSolved see generation 4 as new again.
  const int32_t earlier = self->redrawnGeneration.exchange(generation.value);
  const LibraryStatus status =
      self->flags & kSweepEraseRedundant
          ? post(self, kvr_swp_Panorama4MTTask_initRedrawWithEraseTask, frames, generation, self->eraseCounter)
          : post(self, kvr_swp_Panorama4MTTask_initRedrawTask, frames, generation);
  if (failed(status)) self->redrawnGeneration = earlier;  // The next frame tries again.
  return status;
}

}  // namespace

LibraryStatus engine::createWorker(Sweep* self) {
  SweepWorker* worker = self->worker = kvr_swp_allocate<SweepWorker>(self->env);
  if (!worker) return kErrorMemory;
  kvr_swp_construct_Panorama4MT(&worker->thread, self->env);
  kvr_swp_construct_LinkedBlockingQueue(&worker->tasks, self->env);
  kvr_swp_construct_LinkedBlockingQueue(&worker->results, self->env);
  // Armed only after the thread and both queues are constructed, because destroyWorker destructs
  // all three whichever init has failed.
  ScopeExit undo([self] { destroyWorker(self); });

  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&worker->tasks, kQueueCapacity));
  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&worker->results, kQueueCapacity));
  KVR_TRY(kvr_swp_Panorama4MT_init(&worker->thread, &worker->tasks, &worker->results));
  KVR_TRY(kvr_swp_Panorama4MT_run(&worker->thread));
  undo.dismiss();
  return kvr_swp_Panorama4_setMTTaskQueue(self, &worker->tasks, &worker->results);
}

// The thread is stopped before anything it uses is destructed. The sweep's queue pointers are
// cleared only if they still lead to this worker, so queues set by the caller stay in place.
LibraryStatus engine::destroyWorker(Sweep* self) {
  SweepWorker* worker = self->worker;
  if (!worker) return kOk;
  LibraryStatus status = kvr_swp_Panorama4_stopWorker(self);
  if (self->param.taskQueue == &worker->tasks) kvr_swp_Panorama4_setMTTaskQueue(self, nullptr, nullptr);
  status |= kvr_swp_destruct_Panorama4MT(&worker->thread);
  status |= kvr_swp_destruct_LinkedBlockingQueue(&worker->tasks);
  status |= kvr_swp_destruct_LinkedBlockingQueue(&worker->results);
  return status | kvr_swp_release(self->env, self->worker);
}

// Works on the sweep's own worker only; without one it returns at once, and a caller's worker has
// to be waited for by the caller. Results are applied here as they come, so motions and erase
// flags may have changed on return.
LibraryStatus engine::awaitTasks(Sweep* self) {
  SweepWorker* worker = self->worker;
  LibraryStatus status = kOk;
  while (worker && self->pendingTaskCount > 0) {
    // A failed task has ended the worker: stopping it reports the failure, and a new thread takes what is left. A
    // worker that is only slow is waited for. Its end wakes the wait.
    if (worker->thread.ended) {
      // stopWorker sets the count to 0, so the loop ends after this turn even if the thread cannot
      // be started again.
      status |= kvr_swp_Panorama4_stopWorker(self);
      status |= kvr_swp_Panorama4MT_run(&worker->thread);
      continue;
    }
    void* message = kvr_swp_LinkedBlockingQueue_pollMillis(&worker->results, worker->thread.pollMillis);
    // Null and the queue's own address are not results. Either way the loop goes round and looks
    // at `ended` again.
    if (message && message != &worker->results) {
      auto* result = static_cast<kvr_swp_Panorama4MTTask*>(message);
      status |= applyResult(self, *result);
      status |= discardMessage(result);
    }
  }
  return status;
}

LibraryStatus engine::stitchPendingFrame(Sweep* self) {
  if (self->pendingStitchId == kNoStill) return kOk;
  // The id is cleared before anything can fail, so a frame that cannot be stitched is not tried
  // again with each new frame.
  const auto* frame = kvr_swp_Panorama4_findSelectedFrame(self, std::exchange(self->pendingStitchId, kNoStill));
  if (!frame) return kErrorGeneral;
  Panorama4MTRedrawFrame described;
  KVR_TRY(describeForCanvas(self, &described, *frame));
  return post(self, kvr_swp_Panorama4MTTask_initStitchTask, described.image, &described.motion);
}

LibraryStatus engine::redrawIfSolved(Sweep* self) {
  // A redraw hands over every selected frame, so it holds back while one of them is still to be
  // stitched. With redrawnGeneration at 4, a solveGeneration of 4 does nothing and 5 asks for a
  // redraw.
  if (self->param.solveGeneration <= self->redrawnGeneration || self->pendingStitchId != kNoStill) return kOk;
  // The marks come from an earlier redraw. Frames are dropped before postRedraw builds its list,
  // so the canvas is not given them again.
  const LibraryStatus status = self->flags & kSweepEraseRedundant ? dropRedundantFrames(self) : kOk;
  return status | postRedraw(self);
}

// The id must be selected, since the index is worked out from the entry that is found. The counter
// goes up before the wait because awaitTasks applies results, and marks among them must already
// count as stale.
LibraryStatus engine::dropSelectedFrame(Sweep* self, uint32_t id) {
  ++self->eraseCounter;
  LibraryStatus status = awaitTasks(self);
  if (self->flags & kSweepOwnPreview)
    status |= kvr_swp_Panorama4Stitcher_stitchPartial(&self->stitcher, kNoRenderLimit);
  // Left in place, the id would make the next stitchPendingFrame fail with kErrorGeneral.
  if (std::cmp_equal(self->pendingStitchId, id)) self->pendingStitchId = kNoStill;

  // These fail, harmlessly, for a frame that has no such entry.
  const auto index = static_cast<int32_t>(kvr_swp_Panorama4_findSelectedFrame(self, id) - self->selected.begin());
  // Entry i of loadedMotions belongs to selected frame i, so both lists lose the same index and
  // the later entries stay paired.
  kvr_swp_ArrayList_erase(&self->loadedMotions, index);
  kvr_swp_Panorama4ImageListManager_erase(&self->fullImages, id);
  kvr_swp_Panorama4ImageListManager_erase(&self->previewImages, id);
  return status | kvr_swp_ArrayList_erase(&self->selected, index);
}

LibraryStatus kvr_swp_Panorama4_setMTTaskQueue(Sweep* self, kvr_swp_LinkedBlockingQueue* taskQueue,
                                               kvr_swp_LinkedBlockingQueue* resultQueue) {
  self->param.taskQueue = taskQueue;
  self->param.resultQueue = resultQueue;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_drainResults(Sweep* self) { return applyResults(self, self->param.resultQueue); }

// Returns with the thread stopped, so whoever wants to go on using the worker has to run it again,
// as awaitTasks does.
LibraryStatus kvr_swp_Panorama4_stopWorker(Sweep* self) {
  engine::SweepWorker* worker = self->worker;
  if (!worker) return kOk;
  // Tasks are left over when one has failed, and when a result has asked for more.
  LibraryStatus status = kOk;
  for (;;) {
    status |= kvr_swp_Panorama4MT_stop(&worker->thread);
    status |= applyResults(self, &worker->results);
    if (kvr_swp_LinkedBlockingQueue_size(&worker->tasks) == 0) break;
    const LibraryStatus restart = kvr_swp_Panorama4MT_run(&worker->thread);
    // If no thread can be started, the tasks left are taken out and each one reports the failure.
    // The queue is then empty and the next turn ends the loop.
    if (failed(restart)) status |= engine::drain(&worker->tasks, [restart](const auto&) { return restart; });
  }
  self->pendingTaskCount = 0;  // Also of those whose results found no memory.
  return status;
}
