// Follows a square box from image to image by moving it towards where its colours are.
#pragma once

#include "face/tracking/histogram.h"

struct kvr_swp_FaceTrackerLightImpl {
  kvr_swp_FaceTrackerLightYUVHist reference;
  RectInt32 box;  // Its width is its size.
  bool isSet;
  bool stability = true;  // Off, the box also leaps towards the best match: it keeps up better and shakes more.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceTrackerLightImpl(kvr_swp_FaceTrackerLightImpl* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceTrackerLightImpl(kvr_swp_FaceTrackerLightImpl* self);
KVR_LIFE_CYCLE(kvr_swp_, FaceTrackerLightImpl);

// The histograms are the same for images of any size.
LibraryStatus kvr_swp_FaceTrackerLightImpl_init(kvr_swp_FaceTrackerLightImpl* self, int32_t width, int32_t height);
// Learns the colours in the box.
LibraryStatus kvr_swp_FaceTrackerLightImpl_set(kvr_swp_FaceTrackerLightImpl* self, const kvr_swp_Image* image,
                                               const RectInt32* box);
// Moves the box, and gives it with the best Q15 score near it; 0 after a failure. Does nothing before set.
LibraryStatus kvr_swp_FaceTrackerLightImpl_track(kvr_swp_FaceTrackerLightImpl* self, const kvr_swp_Image* image,
                                                 int32_t* score, RectInt32* box);
