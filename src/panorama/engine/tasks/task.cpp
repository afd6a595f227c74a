/*
 * Builds, fills and frees the messages that pass between the engine and its task worker. A message
 * starts with no kind, one init operation gives it a kind and a payload, and the receiver discards
 * it. The kind alone decides what is freed, so an init that acquires memory sets the kind as soon
 * as the message owns it, before any later step that can fail. Cleaning up after a failed init is
 * therefore left to the destructor. Frames, motions, pyramids and solvers are copied in, while
 * stitchers, estimators and the frames' images are only pointed to.
 */
#include "panorama/engine/tasks/task.h"

#include "core/kvr_swp_allocation.h"

namespace {

using Task = kvr_swp_Panorama4MTTask;
using Frames = std::span<const Panorama4MTRedrawFrame>;
using engine::Motion;
using enum Panorama4MTTaskKind;

// Shared by both redraw tasks and the erasing result, which have the same payload. If the
// allocation fails the kind is still kNone, so there is nothing to free. The frame records are
// copied, but not the images they point to.
LibraryStatus initRedraw(Task* task, Panorama4MTTaskKind kind, kvr_swp_Panorama4Stitcher* stitcher, Frames frames,
                         Panorama4MTRedrawGeneration generation, uint32_t eraseCounter) {
  auto* copy = kvr_swp_allocate<Panorama4MTRedrawFrame>(task->env, std::ssize(frames));
  if (!copy) return kErrorMemory;
  std::ranges::copy(frames, copy);
  task->kind = kind;
  task->redraw = {stitcher, static_cast<int32_t>(frames.size()), copy, generation, eraseCounter};
  return kOk;
}

// The levels go before the array that holds them. Statuses are combined rather than returned
// early, so one failure does not keep the remaining levels from being freed.
LibraryStatus releasePyramid(kvr_swp_Env* env, Panorama4MTAddImageTask* addImage) {
  LibraryStatus status = kOk;
  for (kvr_swp_Image& level : std::span(addImage->pyramid, addImage->levelCount))
    status |= kvr_swp_destruct_Image(&level);
  return status | kvr_swp_release(env, addImage->pyramid);
}

}  // namespace

// Clearing must come first, as it covers the whole record, `env` included. The destructor also
// reads the kind of a message whose init failed early or never ran.
LibraryStatus kvr_swp_construct_Panorama4MTTask(Task* task, kvr_swp_Env* env) {
  clearRecord(task);
  task->env = env;
  return kOk;
}

// Swapping the kind for kNone makes a second call harmless. The kinds that fall to the default own
// nothing. `env` lies outside the union and stays usable, which discardMessage relies on.
LibraryStatus kvr_swp_destruct_Panorama4MTTask(Task* task) {
  switch (std::exchange(task->kind, kNone)) {
    case kAddImageTask: return releasePyramid(task->env, &task->addImage);
    case kSolveTask: return kvr_swp_destruct_MILsm(&task->solve.solver);
    case kSolveResult: return kvr_swp_release(task->env, task->solveResult.motions);
    case kRedrawTask:
    case kRedrawWithEraseTask:
    case kRedrawWithEraseResult: return kvr_swp_release(task->env, task->redraw.frames);
    default: return kOk;
  }
}

LibraryStatus kvr_swp_Panorama4MTTask_initSGAddImageTask(Task* task, kvr_swp_MotionEstimator* estimator,
                                                         const MotionEstimatorFeatData* features,
                                                         const kvr_swp_Image* levels, int32_t first, int32_t second,
                                                         const Motion* prediction, const Motion* referenceA,
                                                         const Motion* referenceB) {
  const int32_t levelCount = estimator->levelCount;
  auto* pyramid = kvr_swp_allocate<kvr_swp_Image>(task->env, levelCount);
  if (!pyramid) return kErrorMemory;
  // From here on the destructor will visit every level of the pyramid.
  task->kind = kAddImageTask;
  task->addImage = {estimator, features, pyramid, levelCount, first, second, *prediction, *referenceA, *referenceB};

  LibraryStatus status = kOk;
  // The loop goes on after a failed copy, because each level must at least be constructed before
  // releasePyramid destructs it.
  for (int32_t level = 0; level < levelCount; ++level) {
    kvr_swp_construct_Image(&pyramid[level], task->env);
    status |= kvr_swp_Image_copy(&pyramid[level], &levels[level]);
  }
  return status;
}

// The motion is held by value, so there is nothing to allocate and nothing to free.
LibraryStatus kvr_swp_Panorama4MTTask_initSGAddImageResult(Task* task, int32_t first, int32_t second,
                                                           const Motion* motion) {
  task->kind = kAddImageResult;
  task->addImageResult = {first, second, *motion};
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MTTask_initSolveMILsmTask(Task* task, const kvr_swp_MILsm* solver,
                                                         const Panorama4MTSolveSettings& settings,
                                                         std::atomic<uint32_t>* lock) {
  task->kind = kSolveTask;
  // This assignment overwrites the solver's storage, so it has to come before the solver is
  // constructed there. The kind is already set, so a copy that fails part way is still destructed.
  task->solve = {{}, settings, lock};
  kvr_swp_construct_MILsm(&task->solve.solver, task->env);
  return kvr_swp_MILsm_copy(&task->solve.solver, solver);
}

// Reads one motion for each of the solver's images. The camera and the shrink ratio are used up
// here, and only the generation travels on. If a motion cannot be read, the array stays partly
// filled and is freed with the message.
LibraryStatus kvr_swp_Panorama4MTTask_initSolveMILsmResult(Task* task, const kvr_swp_MILsm* solver,
                                                           const Panorama4MTSolveSettings& settings) {
  auto* motions = kvr_swp_allocate<Motion>(task->env, solver->imageNum);
  if (!motions) return kErrorMemory;
  task->kind = kSolveResult;
  task->solveResult = {solver->imageNum, settings.generation, motions};
  for (int32_t image = 0; image < solver->imageNum; ++image)
    KVR_TRY(readSolvedMotion(&motions[image], solver, image, settings.camera, settings.shrinkRatio));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MTTask_initStitchTask(Task* task, kvr_swp_Panorama4Stitcher* stitcher,
                                                     const kvr_swp_Image* image, const Motion* motion) {
  task->kind = kStitchTask;
  task->stitch = {stitcher, image, *motion};
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MTTask_initStitchResult(Task* task) {
  task->kind = kStitchResult;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MTTask_initRedrawTask(Task* task, kvr_swp_Panorama4Stitcher* stitcher, Frames frames,
                                                     Panorama4MTRedrawGeneration generation) {
  // The erase counter has no use in a plain redraw and is set to 0.
  return initRedraw(task, kRedrawTask, stitcher, frames, generation, 0);
}

LibraryStatus kvr_swp_Panorama4MTTask_initRedrawResult(Task* task) {
  task->kind = kRedrawResult;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4MTTask_initRedrawWithEraseTask(Task* task, kvr_swp_Panorama4Stitcher* stitcher,
                                                              Frames frames, Panorama4MTRedrawGeneration generation,
                                                              uint32_t eraseCounter) {
  return initRedraw(task, kRedrawWithEraseTask, stitcher, frames, generation, eraseCounter);
}

// The frames are copied once more, so the task they came from can be discarded while the result is
// still on its way. No stitcher or generation goes back with them.
LibraryStatus kvr_swp_Panorama4MTTask_initRedrawWithEraseResult(Task* task, Frames frames, uint32_t eraseCounter) {
  return initRedraw(task, kRedrawWithEraseResult, nullptr, frames, {}, eraseCounter);
}

// The constructor's status is not looked at, because it gives kOk in every case.
Task* engine::newMessage(kvr_swp_Env* env) {
  Task* message = kvr_swp_allocate<Task>(env);
  if (message) kvr_swp_construct_Panorama4MTTask(message, env);
  return message;
}

LibraryStatus engine::discardMessage(Task* message) {
  const LibraryStatus status = kvr_swp_destruct_Panorama4MTTask(message);
  // The message is freed last, since its own `env` is needed for that. It must not be used
  // afterwards.
  return status | kvr_swp_release(message->env, message);
}
