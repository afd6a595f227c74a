// The search for the faces in one still, which can go on while its maker works on the still before.
#pragma once

#include <span>

#include "concurrent/kvr_swp_pel_side_task.h"
#include "face/finder.h"

namespace engine {

class FaceSearch {
 public:
  // On the work queue, which also shares out the scans, or here if that is null or refuses. The pixels must last until
  // `finish`, and the search before must have been finished.
  void start(kvr_swp_Env* env, kvr_swp_Pel* workQueue, const kvr_swp_Image* still);

  // Waits for the search, if there is one, helping with the queue's work meanwhile, or makes it here if a stopped queue
  // dropped it. Then calls `visit(rect)` for each face with its margin, even when the search has failed since. A still
  // in a format that the finder cannot read has no faces.
  template <class Visit>
  LibraryStatus finish(Visit visit) {
    LibraryStatus status = task_.finish();
    for (const RectInt32& face : std::span(search_.faces).first(std::exchange(search_.faceCount, 0)))
      status |= visit(face);
    return status;
  }

 private:
  // What one search reads and finds. It shares its scans out over the queue that runs it, if any.
  struct Search {
    LibraryStatus operator()(kvr_swp_Pel* workQueue);

    kvr_swp_Env* env = nullptr;
    kvr_swp_Image still = {};
    std::array<RectInt32, kvr_swp_FaceTracker::kDefaultMaxTrackNum> faces = {};
    int32_t faceCount = 0;
  };

  Search search_;
  kvr_swp_PelSideTask task_;
};

}  // namespace engine
