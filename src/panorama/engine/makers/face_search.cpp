#include "panorama/engine/makers/face_search.h"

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
  over_.store(false, std::memory_order_relaxed);
  if (workQueue && kvr_swp_Pel_enqueueTask(workQueue, &kvr_swp_pelKernel<run>, this, 0, nullptr, nullptr) == kOk) {
    workQueue_ = workQueue;
  } else {
    run(this, nullptr);
  }
}

LibraryStatus FaceSearch::run(void* search, const kvr_swp_PelInfo* info) {
  FaceSearch& self = *static_cast<FaceSearch*>(search);
  const auto keep = [&](const FaceFinderFace& face) { self.faces_[self.faceCount_++] = withMargin(face); };
  const LibraryStatus status = face::forEachFaceIn(&self.still_, self.env_, keep, nullptr, info ? info->pel : nullptr);
  self.status_ = status == kErrorUnsupported ? kOk : status;
  self.over_.store(true, std::memory_order_release);
  return status == kErrorUnsupported ? kOk : status;
}

bool FaceSearch::isOver(const void* search) {
  return static_cast<const FaceSearch*>(search)->over_.load(std::memory_order_acquire);
}

}  // namespace engine
