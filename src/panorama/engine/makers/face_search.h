// The search for the faces in one still, which can go on while its maker works on the still before.
#pragma once

#include <span>

#include "concurrent/kvr_swp_pel.h"
#include "face/finder.h"

namespace engine {

class FaceSearch {
 public:
  // On the work queue, which also shares out the scans, or here if that is null or refuses. The pixels must last until
  // `finish`, and the search before must have been finished.
  void start(kvr_swp_Env* env, kvr_swp_Pel* workQueue, const kvr_swp_Image* still);

  // Waits for the search, if there is one, helping with the queue's work meanwhile, and calls `visit(rect)` for each
  // face with its margin, even when the search has failed since. A still in a format that the finder cannot read has no
  // faces.
  template <class Visit>
  LibraryStatus finish(Visit visit) {
    LibraryStatus status = kvr_swp_Pel_persist(kvr_swp_Pel_helpUntil, std::exchange(workQueue_, nullptr), isOver, this);
    for (const RectInt32& face : std::span(faces_).first(std::exchange(faceCount_, 0))) status |= visit(face);
    return status | std::exchange(status_, kOk);
  }

 private:
  static LibraryStatus run(void* search, const kvr_swp_PelInfo* info);
  static bool isOver(const void* search);

  kvr_swp_Env* env_ = nullptr;
  kvr_swp_Pel* workQueue_ = nullptr;
  std::atomic<bool> over_ = true;  // Set last by the search, which touches nothing here afterwards.
  kvr_swp_Image still_ = {};
  std::array<RectInt32, kvr_swp_FaceTracker::kDefaultMaxTrackNum> faces_ = {};
  int32_t faceCount_ = 0;
  LibraryStatus status_ = kOk;
};

}  // namespace engine
