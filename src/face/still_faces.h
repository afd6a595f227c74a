// The face finder as a panorama uses it: a fresh one with the default settings for each still.
#pragma once

#include "face/finder.h"

namespace face {

// Calls `visit(face)` for each face that is found, even when the search fails later on. The model is the built-in one
// unless another is given. A work queue, if given, shares the scans out, and the same faces come in the same order.
template <class Visit>
LibraryStatus forEachFaceIn(const kvr_swp_Image* still, kvr_swp_Env* env, Visit visit,
                            const FaceCascadeModel* model = nullptr, kvr_swp_Pel* workQueue = nullptr) {
  Scoped<kvr_swp_FaceFinder> finder(env);
  finder.model = model;
  finder.workQueue = workQueue;
  KVR_TRY(kvr_swp_FaceFinder_init(&finder, still->width, still->height));
  // The plan is made already, so the scan keeps the normal level's steps, for which the model is trained.
  kvr_swp_FaceFinder_setAccuracy(&finder, kFaceAccuracyFine);
  const LibraryStatus status = kvr_swp_FaceFinder_detect(&finder, still);
  int32_t count;
  kvr_swp_FaceFinder_getFaceNum(&finder, &count);
  for (int32_t index = 0; index < count; ++index) {
    FaceFinderFace found{};
    kvr_swp_FaceFinder_getFace(&finder, index, &found);
    visit(found);
  }
  return status;
}

}  // namespace face
