// A tracker object that follows its face by its colours, and now and then has the classifier find it again.
#pragma once

#include "core/point.h"
#include "face/tracking/histogram_tracker.h"
#include "face/tracking/tracker.h"

struct kvr_swp_FaceTrackerObjTrack {
  FaceFinderFace face;
  PointInt32 reported;      // The face's corner, held still against small moves.
  PointInt32 centreOffset;  // From where the histogram's box settles to the face's centre.
  kvr_swp_FaceTrackerLightImpl histogram;
  int32_t imagesSinceDetection, validateStep;
  int32_t misses;  // Since start, whether in a row or not.
  bool running;
  const kvr_swp_FaceTracker* tracker;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceTrackerObjTrack(kvr_swp_FaceTrackerObjTrack* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceTrackerObjTrack(kvr_swp_FaceTrackerObjTrack* self);

// Null without memory.
kvr_swp_FaceTrackerObjTrack* kvr_swp_FaceTrackerObjTrack_new(kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceTrackerObjTrack_delete(kvr_swp_FaceTrackerObjTrack* self);
LibraryStatus kvr_swp_FaceTrackerObjTrack_init(kvr_swp_FaceTrackerObjTrack* self, const kvr_swp_FaceTracker* tracker);
// The face is held even when its colours could not be learnt, until its first step by histogram.
LibraryStatus kvr_swp_FaceTrackerObjTrack_start(kvr_swp_FaceTrackerObjTrack* self, const FaceTrackerFrame* frame,
                                                const FaceFinderFace* face);
// Stops running at a score below the tracker's threshold, or at the third time that the classifier finds nothing.
LibraryStatus kvr_swp_FaceTrackerObjTrack_track(kvr_swp_FaceTrackerObjTrack* self, const FaceTrackerFrame* frame);
LibraryStatus kvr_swp_FaceTrackerObjTrack_is_running(const kvr_swp_FaceTrackerObjTrack* self, bool* running);
LibraryStatus kvr_swp_FaceTrackerObjTrack_get(const kvr_swp_FaceTrackerObjTrack* self, FaceFinderFace* face);
LibraryStatus kvr_swp_FaceTrackerObjTrack_clear(kvr_swp_FaceTrackerObjTrack* self);
