// A tracker object that holds its face only until the next image.
#pragma once

#include "face/tracking/tracker.h"

// Whether it is running depends on `face.id` alone, so a face started with the id -1 counts as
// none at all.
struct kvr_swp_FaceTrackerNoTrack {
  static constexpr int32_t kNoFace = -1;

  // Holds no face from construction on, before init or start is called.
  FaceFinderFace face = {.id = kNoFace};
  const kvr_swp_FaceTracker* tracker;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceTrackerNoTrack(kvr_swp_FaceTrackerNoTrack* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceTrackerNoTrack(kvr_swp_FaceTrackerNoTrack* self);

// Null without memory.
kvr_swp_FaceTrackerNoTrack* kvr_swp_FaceTrackerNoTrack_new(kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceTrackerNoTrack_delete(kvr_swp_FaceTrackerNoTrack* self);
LibraryStatus kvr_swp_FaceTrackerNoTrack_init(kvr_swp_FaceTrackerNoTrack* self, const kvr_swp_FaceTracker* tracker);
// Copies the face, replacing one already held. The frame is ignored.
LibraryStatus kvr_swp_FaceTrackerNoTrack_start(kvr_swp_FaceTrackerNoTrack* self, const FaceTrackerFrame* frame,
                                               const FaceFinderFace* face);
// Ends the hold whatever the frame contains; the frame is not read and may be null.
LibraryStatus kvr_swp_FaceTrackerNoTrack_track(kvr_swp_FaceTrackerNoTrack* self, const FaceTrackerFrame* frame);
LibraryStatus kvr_swp_FaceTrackerNoTrack_is_running(const kvr_swp_FaceTrackerNoTrack* self, bool* running);
// Gives the stored face even when nothing is running.
LibraryStatus kvr_swp_FaceTrackerNoTrack_get(const kvr_swp_FaceTrackerNoTrack* self, FaceFinderFace* face);
LibraryStatus kvr_swp_FaceTrackerNoTrack_clear(kvr_swp_FaceTrackerNoTrack* self);
