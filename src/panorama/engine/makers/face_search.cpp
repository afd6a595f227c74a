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
  search_.env = env;
  search_.still = *still;
  task_.start(workQueue, search_);
}

LibraryStatus FaceSearch::Search::operator()(kvr_swp_Pel* workQueue) {
  const auto keep = [&](const FaceFinderFace& face) { faces[faceCount++] = withMargin(face); };
  const LibraryStatus status = face::forEachFaceIn(&still, env, keep, nullptr, workQueue);
  return status == kErrorUnsupported ? kOk : status;
}

}  // namespace engine
