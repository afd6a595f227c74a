#include "panorama/engine/makers/face_search.h"

#include <sched.h>

#include "face/still_faces.h"

namespace engine {
namespace {

constexpr double kFaceReach = 1.1;  // From one edge of a face's square, in its sides.

// The face's square with a margin on every side.
RectInt32 withMargin(const FaceFinderFace& face) {
  const double before = face.size * (1 - kFaceReach), after = kFaceReach * face.size;
  return {truncateToInt32(face.x + before), truncateToInt32(face.y + before), truncateToInt32(face.x + after),
          truncateToInt32(face.y + after)};
}

}  // namespace

void FaceSearch::start(kvr_swp_Env* env, kvr_swp_Pel* workQueue, const kvr_swp_Image* still) {
  env_ = env;
  still_ = *still;
  begun_ = false;
  if (workQueue && kvr_swp_Pel_enqueueTask(workQueue, &kvr_swp_pelKernel<run>, this, 0, nullptr, nullptr) == kOk) {
    workQueue_ = workQueue;
    // Until a worker has it, this thread could take it up itself while it helps with a kernel of its own.
    while (!begun_.load(std::memory_order_acquire) && workQueue->workerCount > 0 && workQueue->running) sched_yield();
  } else {
    run(this, nullptr);
  }
}

LibraryStatus FaceSearch::run(void* search, const kvr_swp_PelInfo*) {
  FaceSearch& self = *static_cast<FaceSearch*>(search);
  self.begun_.store(true, std::memory_order_release);
  const LibraryStatus status = face::forEachFaceIn(
      &self.still_, self.env_, [&](const FaceFinderFace& face) { self.faces_[self.faceCount_++] = withMargin(face); });
  return self.status_ = status == kErrorUnsupported ? kOk : status;
}

}  // namespace engine
