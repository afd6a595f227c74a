// The message that travels to and from the task worker. It carries copies of what the other side needs, so the sender
// may go on changing its own data. Pointers that are not marked as owned must outlive the message.
#pragma once

#include <atomic>

#include "concurrent/kvr_swp_linked_blocking_queue.h"
#include "panorama/engine/motion_algebra.h"
#include "panorama/motion/estimator.h"

struct kvr_swp_Panorama4Stitcher;

// Each kind of task is followed by its result.
enum class Panorama4MTTaskKind : uint32_t {
  kNone,
  kAddImageTask,
  kAddImageResult,
  kSolveTask,
  kSolveResult,
  kStitchTask,
  kStitchResult,
  kRedrawTask,
  kRedrawResult,
  kRedrawWithEraseTask,
  kRedrawWithEraseResult,
};

enum class Panorama4EraseFlag : int32_t {
  kProtected = -1,  // The caller asked for this frame.
  kKept,
  kRedundant,  // It adds nothing to the canvas.
};

// Tracks an image from a key frame. The sender must leave the estimator alone until the task is done.
struct Panorama4MTAddImageTask {
  kvr_swp_MotionEstimator* estimator;
  const MotionEstimatorFeatData* features;
  kvr_swp_Image* pyramid;  // Owned.
  int32_t levelCount;
  int32_t first, second;  // The key frames to report.
  kvr_swp_Mvec8Real prediction;
  kvr_swp_Mvec8Real referenceA, referenceB;  // The tracked motion is continued by that from A to B.
};

struct Panorama4MTAddImageResult {
  int32_t first, second;
  kvr_swp_Mvec8Real motion;
};

struct Panorama4MTSolveSettings {
  engine::Camera camera;
  int32_t shrinkRatio;  // From the camera's pixels to the solver's.
  int32_t generation;
};

struct Panorama4MTSolveTask {
  kvr_swp_MILsm solver;  // Owned.
  Panorama4MTSolveSettings settings;
  std::atomic<uint32_t>* lock;  // Held during the solve, unless null.
};

struct Panorama4MTSolveResult {
  int32_t count;
  int32_t generation;
  kvr_swp_Mvec8Real* motions;  // Owned.
};

struct Panorama4MTStitchTask {
  kvr_swp_Panorama4Stitcher* stitcher;
  const kvr_swp_Image* image;
  kvr_swp_Mvec8Real motion;
};

struct Panorama4MTRedrawFrame {
  uint32_t id;
  const kvr_swp_Image* image;
  kvr_swp_Mvec8Real motion;
  Panorama4EraseFlag eraseFlag;
};

// A redraw is skipped once the sender has counted on to a later one. A negative generation is never skipped.
struct Panorama4MTRedrawGeneration {
  int32_t value;
  const std::atomic<int32_t>* counter;
};

// Of both kinds of redraw, and of the erasing one's result.
struct Panorama4MTRedraw {
  kvr_swp_Panorama4Stitcher* stitcher;
  int32_t count;
  Panorama4MTRedrawFrame* frames;  // Owned.
  Panorama4MTRedrawGeneration generation;
  uint32_t eraseCounter;
};

struct kvr_swp_Panorama4MTTask {
  Panorama4MTTaskKind kind;
  union {
    Panorama4MTAddImageTask addImage;
    Panorama4MTAddImageResult addImageResult;
    Panorama4MTSolveTask solve;
    Panorama4MTSolveResult solveResult;
    Panorama4MTStitchTask stitch;
    Panorama4MTRedraw redraw;
  };
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4MTTask(kvr_swp_Panorama4MTTask* task, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4MTTask(kvr_swp_Panorama4MTTask* task);

// A message is initialised once. After a failure it is only good for destructing.

// `levels` has one image for each of the estimator's.
LibraryStatus kvr_swp_Panorama4MTTask_initSGAddImageTask(
    kvr_swp_Panorama4MTTask* task, kvr_swp_MotionEstimator* estimator, const MotionEstimatorFeatData* features,
    const kvr_swp_Image* levels, int32_t first, int32_t second, const kvr_swp_Mvec8Real* prediction,
    const kvr_swp_Mvec8Real* referenceA, const kvr_swp_Mvec8Real* referenceB);
LibraryStatus kvr_swp_Panorama4MTTask_initSGAddImageResult(kvr_swp_Panorama4MTTask* task, int32_t first, int32_t second,
                                                           const kvr_swp_Mvec8Real* motion);

LibraryStatus kvr_swp_Panorama4MTTask_initSolveMILsmTask(kvr_swp_Panorama4MTTask* task, const kvr_swp_MILsm* solver,
                                                         const Panorama4MTSolveSettings& settings,
                                                         std::atomic<uint32_t>* lock);
LibraryStatus kvr_swp_Panorama4MTTask_initSolveMILsmResult(kvr_swp_Panorama4MTTask* task, const kvr_swp_MILsm* solver,
                                                           const Panorama4MTSolveSettings& settings);

LibraryStatus kvr_swp_Panorama4MTTask_initStitchTask(kvr_swp_Panorama4MTTask* task, kvr_swp_Panorama4Stitcher* stitcher,
                                                     const kvr_swp_Image* image, const kvr_swp_Mvec8Real* motion);
LibraryStatus kvr_swp_Panorama4MTTask_initStitchResult(kvr_swp_Panorama4MTTask* task);

LibraryStatus kvr_swp_Panorama4MTTask_initRedrawTask(kvr_swp_Panorama4MTTask* task, kvr_swp_Panorama4Stitcher* stitcher,
                                                     std::span<const Panorama4MTRedrawFrame> frames,
                                                     Panorama4MTRedrawGeneration generation);
LibraryStatus kvr_swp_Panorama4MTTask_initRedrawResult(kvr_swp_Panorama4MTTask* task);

LibraryStatus kvr_swp_Panorama4MTTask_initRedrawWithEraseTask(kvr_swp_Panorama4MTTask* task,
                                                              kvr_swp_Panorama4Stitcher* stitcher,
                                                              std::span<const Panorama4MTRedrawFrame> frames,
                                                              Panorama4MTRedrawGeneration generation,
                                                              uint32_t eraseCounter);
LibraryStatus kvr_swp_Panorama4MTTask_initRedrawWithEraseResult(kvr_swp_Panorama4MTTask* task,
                                                                std::span<const Panorama4MTRedrawFrame> frames,
                                                                uint32_t eraseCounter);

namespace engine {

inline std::span<Panorama4MTRedrawFrame> framesOf(const Panorama4MTRedraw& redraw) {
  return {redraw.frames, static_cast<size_t>(redraw.count)};
}

// A constructed message on the heap, or null.
kvr_swp_Panorama4MTTask* newMessage(kvr_swp_Env* env);
// Destructs and frees it, which is the receiver's duty.
LibraryStatus discardMessage(kvr_swp_Panorama4MTTask* message);

// Makes a message with one of the init operations and puts it on the queue, waiting for room there.
template <class Init, class... Arguments>
LibraryStatus send(kvr_swp_LinkedBlockingQueue* queue, kvr_swp_Env* env, Init init, const Arguments&... arguments) {
  kvr_swp_Panorama4MTTask* message = newMessage(env);
  if (!message) return kErrorMemory;
  ScopeExit discard([message] { discardMessage(message); });
  KVR_TRY(init(message, arguments...));
  if (!kvr_swp_LinkedBlockingQueue_put(queue, message)) return kErrorState;
  discard.dismiss();
  return kOk;
}

// Hands each message that is on the queue now to `receive`, discards it, and combines the statuses. The queue's own
// address, which a worker leaves there as it ends, is no message.
template <class Receive>
LibraryStatus drain(kvr_swp_LinkedBlockingQueue* queue, Receive receive) {
  LibraryStatus status = kOk;
  while (void* entry = kvr_swp_LinkedBlockingQueue_poll(queue)) {
    if (entry == queue) continue;
    auto* message = static_cast<kvr_swp_Panorama4MTTask*>(entry);
    status |= receive(*message);
    status |= discardMessage(message);
  }
  return status;
}

}  // namespace engine
