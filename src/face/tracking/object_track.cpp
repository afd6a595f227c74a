/*
 * Follows one face by the colours in its middle and, at a set interval, searches for it again with
 * the classifier. Starting teaches the histogram tracker and measures how far its box settles from
 * the face's centre. Each later image takes one of the two routes, which update the inner face and
 * the running flag. Callers are given a steadier corner, which changes only when the inner one has
 * moved far enough.
 */
#include "face/tracking/object_track.h"

#include <cstdlib>

#include "core/kvr_swp_allocation.h"
#include "face/search.h"

using face::scaleQ15;

namespace {

using ObjTrack = kvr_swp_FaceTrackerObjTrack;

// Q15. The histogram's box is the middle of the face, which has no background in it.
constexpr int32_t kBoxPerFace = 22937, kFacePerBox = 46811;
// Own size first, then about 1.1 and 0.9 times it.
constexpr std::array<int32_t, 3> kRedetectionScales = {32768, 36044, 29491};
constexpr int32_t kRedetectionReach = 2 * kQ15One;

constexpr int32_t kMissLimit = 3;
constexpr int32_t kDeadZonesPerFace = 32;

PointInt32 centreOf(const RectInt32& box) { return PointInt32{box.left + box.right, box.top + box.bottom} / 2; }

RectInt32 boxOf(const FaceFinderFace& face) {
  RectInt32 box;
  kvr_swp_FaceFinderUtil_toRectInt32(&box, &face);
  kvr_swp_FaceFinderUtil_scaleRect(&box, &box, kBoxPerFace);
  return box;
}

LibraryStatus followColours(ObjTrack* self, const kvr_swp_Image* image) {
  self->histogram.stability = self->tracker->stability;
  int32_t score = 0;
  RectInt32 box = boxOf(self->face);
  // The score and box are preset because the call leaves them alone when no colours were set.
  const LibraryStatus status = kvr_swp_FaceTrackerLightImpl_track(&self->histogram, image, &score, &box);
  const PointInt32 centre = centreOf(box) + self->centreOffset;
  // Undoes the scaling of `boxOf`: a box 70 wide has a half of 35, which becomes about 50, half of
  // a face of 100. The face's size is not changed here.
  self->face.x = centre.x - scaleQ15(widthOf(box) / 2, kFacePerBox);
  self->face.y = centre.y - scaleQ15(heightOf(box) / 2, kFacePerBox);
  self->running = score >= self->tracker->threshold;
  return status;
}

LibraryStatus redetect(ObjTrack* self, const FaceTrackerFrame* frame) {
  self->imagesSinceDetection = 0;
  FaceFinderFace last;
  // The search is centred on the reported corner, not on the inner face.
  kvr_swp_FaceTrackerObjTrack_get(self, &last);
  const LibraryStatus status =
      kvr_swp_FaceFinderUtil_searchAround(frame->classifier, frame->image, frame->integral, nullptr, &last,
                                          last.size / face::kBaseWindow, kRedetectionScales, kRedetectionReach);
  const std::span<const FaceFinderFace> found = frame->classifier->found();
  if (found.empty()) {
    // The face stays where it was, and misses are not reset by a later find.
    self->running = ++self->misses < kMissLimit;
    return status;
  }

  // Overlapping windows are averaged into one face, with 64-bit sums against overflow. The id is
  // kept.
  for (const auto field : {&FaceFinderFace::x, &FaceFinderFace::y, &FaceFinderFace::size}) {
    int64_t sum = 0;
    for (const FaceFinderFace& window : found) sum += window.*field;
    self->face.*field = static_cast<int32_t>(sum / std::ssize(found));
  }
  self->face.meanLuma = found.front().meanLuma;
  const RectInt32 box = boxOf(self->face);
  return status | kvr_swp_FaceTrackerLightImpl_set(&self->histogram, frame->image, &box);
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceTrackerObjTrack(ObjTrack* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kvr_swp_construct_FaceTrackerLightImpl(&self->histogram, env);
}

LibraryStatus kvr_swp_destruct_FaceTrackerObjTrack(ObjTrack* self) {
  return kvr_swp_destruct_FaceTrackerLightImpl(&self->histogram);
}

ObjTrack* kvr_swp_FaceTrackerObjTrack_new(kvr_swp_Env* env) {
  ObjTrack* self = kvr_swp_allocate<ObjTrack>(env);
  if (self) kvr_swp_construct_FaceTrackerObjTrack(self, env);
  return self;
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_delete(ObjTrack* self) {
  const LibraryStatus status = kvr_swp_destruct_FaceTrackerObjTrack(self);
  return status | kvr_swp_release(self->env, self);
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_init(ObjTrack* self, const kvr_swp_FaceTracker* tracker) {
  self->tracker = tracker;
  self->running = false;
  return kvr_swp_FaceTrackerLightImpl_init(&self->histogram, -1, -1);
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_start(ObjTrack* self, const FaceTrackerFrame* frame,
                                                const FaceFinderFace* face) {
  self->face = *face;
  self->reported = {face->x, face->y};
  self->centreOffset = {};
  self->imagesSinceDetection = 1;
  // Copied here, so a change in the tracker takes effect at the next start, whereas its threshold
  // and stability are read at each colour step.
  self->validateStep = self->tracker->validateStep;
  self->misses = 0;
  self->running = true;

  RectInt32 box = boxOf(*face);
  int32_t score;
  KVR_TRY(kvr_swp_FaceTrackerLightImpl_init(&self->histogram, frame->image->width, frame->image->height));
  KVR_TRY(kvr_swp_FaceTrackerLightImpl_set(&self->histogram, frame->image, &box));
  // Tracking the very image just learnt shows where the box settles. If the face's centre is at
  // 250 and the box settles at 246, the offset is 4; a later box at 256 then means a face at 260.
  KVR_TRY(kvr_swp_FaceTrackerLightImpl_track(&self->histogram, frame->image, &score, &box));
  self->centreOffset = PointInt32{face->x + face->size / 2, face->y + face->size / 2} - centreOf(box);
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_track(ObjTrack* self, const FaceTrackerFrame* frame) {
  if (!self->running) return kOk;
  // A negative step never searches again. With a step of 3, the third image after start is
  // searched, and from then on each search follows three images by colours.
  const bool byColours = self->validateStep < 0 || self->imagesSinceDetection++ < self->validateStep;
  const LibraryStatus status = byColours ? followColours(self, frame->image) : redetect(self, frame);
  // For a face of 160 the dead zone is 5 pixels: a drift of 5 is held back, and one of 6 is
  // reported in full. Each axis is judged by itself.
  const int32_t deadZone = self->face.size / kDeadZonesPerFace;
  if (std::abs(self->reported.x - self->face.x) > deadZone) self->reported.x = self->face.x;
  if (std::abs(self->reported.y - self->face.y) > deadZone) self->reported.y = self->face.y;
  return status;
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_is_running(const ObjTrack* self, bool* running) {
  *running = self->running;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_get(const ObjTrack* self, FaceFinderFace* face) {
  *face = self->face;
  face->x = self->reported.x;
  face->y = self->reported.y;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerObjTrack_clear(ObjTrack* self) {
  self->running = false;
  return kOk;
}
