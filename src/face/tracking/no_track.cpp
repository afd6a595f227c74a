/*
 * Remembers a started face and drops it as soon as the next image is tracked, without looking at
 * that image. The face's id doubles as the running state, so no separate flag has to agree with
 * it.
 */
#include "face/tracking/no_track.h"

#include "core/kvr_swp_allocation.h"

using NoTrack = kvr_swp_FaceTrackerNoTrack;

LibraryStatus kvr_swp_construct_FaceTrackerNoTrack(NoTrack* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_destruct_FaceTrackerNoTrack(NoTrack*) { return kOk; }

NoTrack* kvr_swp_FaceTrackerNoTrack_new(kvr_swp_Env* env) {
  NoTrack* self = kvr_swp_allocate<NoTrack>(env);
  if (self) kvr_swp_construct_FaceTrackerNoTrack(self, env);
  return self;
}

LibraryStatus kvr_swp_FaceTrackerNoTrack_delete(NoTrack* self) {
  KVR_TRY(kvr_swp_destruct_FaceTrackerNoTrack(self));
  return kvr_swp_release(self->env, self);
}

// Does not touch the face, so a held one survives this call.
LibraryStatus kvr_swp_FaceTrackerNoTrack_init(NoTrack* self, const kvr_swp_FaceTracker* tracker) {
  self->tracker = tracker;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerNoTrack_start(NoTrack* self, const FaceTrackerFrame*, const FaceFinderFace* face) {
  self->face = *face;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerNoTrack_track(NoTrack* self, const FaceTrackerFrame*) {
  return kvr_swp_FaceTrackerNoTrack_clear(self);
}

LibraryStatus kvr_swp_FaceTrackerNoTrack_is_running(const NoTrack* self, bool* running) {
  *running = self->face.id != NoTrack::kNoFace;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerNoTrack_get(const NoTrack* self, FaceFinderFace* face) {
  *face = self->face;
  return kOk;
}

// Only the id changes. The getter still succeeds afterwards and gives the old position with an id
// of -1, so ask whether it is running first.
LibraryStatus kvr_swp_FaceTrackerNoTrack_clear(NoTrack* self) {
  self->face.id = NoTrack::kNoFace;
  return kOk;
}
