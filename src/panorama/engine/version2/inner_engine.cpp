// Part of Engine2 (panorama/engine/version2/inner_engine.h).
// The inner engine's life cycle, and the hand-over of frames to its worker.
#include "panorama/engine/version2/inner_engine.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/tracking/engine_core.h"
#include "panorama/engine/version2/matching.h"
#include "panorama/solver/matrix3.h"

namespace {

using Inner = kvr_swp_Panorama4Engine2;
using Frame = Panorama4Engine2Frame;

constexpr int32_t kQueueCapacity = 128;
constexpr int32_t kTargetPixelCount = 320 * 240;
constexpr int32_t kCoarseRadius = kQ15One / 8;

// memClear and the destructor both go through these, so a new list member has to be added here to
// be emptied and freed.
std::array<kvr_swp_ArrayList*, 4> listsOf(Inner* self) {
  return {&self->frames, &self->refinedMotions, &self->views, &self->pairs};
}

void discard(kvr_swp_Env* env, Frame* frame) {
  kvr_swp_destruct_Image(&frame->image);
  kvr_swp_release(env, frame);
}

// The engine's own address in the queue asks the worker to stop.
LibraryStatus kvr_swp_Panorama4Engine2_workerMain(void* inner) {
  Inner* self = static_cast<Inner*>(inner);
  LibraryStatus status = kOk;
  // Failures gather in `status` while the loop goes on, so one bad frame does not stop those
  // behind it. They come out when stopWorker joins the thread.
  for (void* message; (message = kvr_swp_LinkedBlockingQueue_take(&self->queue)) != self;) {
    Frame* frame = static_cast<Frame*>(message);
    if (!frame) return status | kErrorSystem;
    status |= kvr_swp_Panorama4Engine2_processFrame(self, frame);
    discard(self->env, frame);
  }
  return status;
}

LibraryStatus startWorker(Inner* self) {
  // Every message passes through here first, so the worker comes back by itself after stopWorker.
  if (self->workerRunning) return kOk;
  if (self->estimator.state == MotionEstimatorState::kConstructed) return kErrorState;
  KVR_TRY(kvr_swp_Thread_start(&self->worker, kvr_swp_Panorama4Engine2_workerMain, self));
  // Set after the start has succeeded, or stopWorker would join a thread that does not run.
  self->workerRunning = true;
  return kOk;
}

// The message is about the newest entry of `frames`.
LibraryStatus send(Inner* self, const kvr_swp_Image* image) {
  KVR_TRY(startWorker(self));
  Frame* frame = kvr_swp_allocate<Frame>(self->env);
  if (!frame) return kErrorMemory;
  *frame = self->next;
  // detectMotion adds its entry before it sends, and undo removes its entry afterwards, so both
  // name the newest frame: with five frames, undo sends id 4.
  frame->id = self->frames.size - 1;
  // The copy above took over the image fields of `next` as well; constructing the image anew gives
  // the message one of its own.
  kvr_swp_construct_Image(&frame->image, self->env);
  ScopeExit undo([&] { discard(self->env, frame); });
  if (image) KVR_TRY(kvr_swp_Image_copy(&frame->image, image));
  if (!kvr_swp_LinkedBlockingQueue_put(&self->queue, frame)) return kErrorSystem;
  // Once queued, the message is the worker's to discard.
  undo.dismiss();
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Engine2(Inner* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  // Joined with | and not with KVR_TRY, so that after a failure the remaining members are still
  // constructed and the destructor can go through all of them.
  return kvr_swp_construct_MotionEstimator(&self->estimator, env) | kvr_swp_construct_List(&self->frames, env) |
         kvr_swp_construct_List(&self->refinedMotions, env) | kvr_swp_construct_List(&self->views, env) |
         kvr_swp_construct_List(&self->pairs, env) | kvr_swp_construct_Thread(&self->worker, env) |
         kvr_swp_construct_LinkedBlockingQueue(&self->queue, env);
}

LibraryStatus kvr_swp_destruct_Panorama4Engine2(Inner* self) {
  LibraryStatus status = kvr_swp_Panorama4Engine2_memClear(self);
  for (kvr_swp_ArrayList* list : listsOf(self)) status |= kvr_swp_destruct_ArrayList(list);
  return status | kvr_swp_destruct_MotionEstimator(&self->estimator) | kvr_swp_destruct_Thread(&self->worker) |
         kvr_swp_destruct_LinkedBlockingQueue(&self->queue);
}

LibraryStatus kvr_swp_Panorama4Engine2_init(Inner* self, int32_t width, int32_t height, double angleOfView) {
  KVR_TRY(kvr_swp_Panorama4Engine2_memClear(self));
  self->camera = {width, height, angleOfView};
  self->next = {};
  // A slot that has not been set by the time of a frame then counts as no turn.
  self->next.sensors.fill(kIdentityMotion);
  self->loopClosed = false;
  self->angleOfViewSum = self->angleOfViewCount = 0;
  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&self->queue, kQueueCapacity));

  kvr_swp_MotionEstimator* estimator = &self->estimator;
  engine::configureEstimator(estimator, kTargetPixelCount, 0, angleOfView);
  estimator->trackerKind = MotionEstimatorBlockKind::kRelativeMatching;
  estimator->chainCoarseSearch = false;
  estimator->coarseRadius = kCoarseRadius;
  estimator->normalizeLevel0 = false;
  KVR_TRY(kvr_swp_MotionEstimator_init(estimator, width, height));
  // The matching scores its motions on this level, so a pyramid without it is of no use.
  if (estimator->levelCount <= engine::kScoredLevel)
    return kErrorArgument | kvr_swp_MotionEstimator_memClear(estimator);
  return startWorker(self);
}

LibraryStatus kvr_swp_Panorama4Engine2_memClear(Inner* self) {
  kvr_swp_Panorama4Engine2_stopWorker(self);  // What it failed to store no longer matters.
  // This needs the worker stopped, and must come before the two steps below: freeing the views'
  // images takes the estimator's level count, and clearing the list first would lose their blocks.
  engine::forgetFramesFrom(self, 0);
  LibraryStatus status = kvr_swp_MotionEstimator_memClear(&self->estimator);
  for (kvr_swp_ArrayList* list : listsOf(self)) status |= kvr_swp_ArrayList_clear(list);
  return status;
}

LibraryStatus kvr_swp_Panorama4Engine2_stopWorker(Inner* self) {
  if (!std::exchange(self->workerRunning, false)) return kOk;
  // The stop message queues behind the frames, so the worker finishes those first.
  kvr_swp_LinkedBlockingQueue_put(&self->queue, self);
  return kvr_swp_Thread_join(&self->worker);
}

LibraryStatus kvr_swp_Panorama4Engine2_setSensorRotationMatrix(Inner* self, int32_t slot, const Matrix3& rotation) {
  if (slot < 0 || slot >= kSensorSlotCount) return kErrorArgument;
  // The matrix leads from the camera to the world and the motions lead the other way; for a
  // rotation the transpose is the inverse.
  self->next.sensors[slot] = motionOfRotation(self->camera, solver::transposed(rotation));
  self->next.fresh[slot] = true;
  return fillAngles(self->camera, &self->next.sensors[slot]);
}

LibraryStatus kvr_swp_Panorama4Engine2_detectMotion(Inner* self, const kvr_swp_Image* frame) {
  if (!frame || !hasPlanes(frame)) return kErrorArgument;
  KVR_TRY(kvr_swp_ArrayList_add(&self->frames, &self->next.sensors));
  const LibraryStatus status = send(self, frame);
  if (failed(status)) kvr_swp_ArrayList_resize(&self->frames, self->frames.size - 1);
  // The motions themselves stay, so a slot that is not set for the next frame repeats its last
  // value, without being marked as new.
  self->next.fresh = {};
  return status;
}

LibraryStatus kvr_swp_Panorama4Engine2_undo(Inner* self) {
  if (self->frames.size == 0) return kErrorState;
  // Sent while the size still names the frame to be taken back. If this fails, the lists are
  // untouched.
  KVR_TRY(send(self, nullptr));
  const int32_t remaining = self->frames.size - 1;
  return kvr_swp_ArrayList_resize(&self->frames, remaining) |
         kvr_swp_ArrayList_resize(&self->refinedMotions, std::min(self->refinedMotions.size, remaining));
}

LibraryStatus kvr_swp_Panorama4Engine2_getMotion(const Inner* self, engine::Motion* out,
                                                 const Panorama4EngineMotionId* id) {
  if (id->still < 0 || id->still >= self->frames.size) return kvr_swp_Mvec8Real_setIdentity(out) | kErrorGeneral;
  // Frames without a refined motion fall back on the sensor: the motion from frame 0 by
  // `outputSlot`.
  if (id->still >= self->refinedMotions.size)
    return engine::motionBetween(out, self->frames[0][self->outputSlot], self->frames[id->still][self->outputSlot]);
  *out = self->refinedMotions[id->still];
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Engine2_getCurMotionId(const Inner* self, Panorama4EngineMotionId* out) {
  *out = {};
  // Without frames this is -1, which getMotion answers with the identity and an error.
  out->still = self->frames.size - 1;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Engine2_getAOV(const Inner* self, double* angleOfView) {
  *angleOfView = self->camera.angleOfView;
  return kOk;
}
