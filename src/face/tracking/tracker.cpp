/*
 * Keeps a fixed pool of type-erased objects, each idle or holding one face, and drives them
 * through a table of functions chosen by the kind of tracking. Init fills the table and the pool,
 * so it has to succeed before a face can be held. After that addFace starts the first idle object,
 * track moves the objects on and clears those that have come to overlap, and the getters visit the
 * running ones in pool order.
 */
#include "face/tracking/tracker.h"

#include "core/kvr_swp_allocation.h"
#include "face/tracking/no_track.h"
#include "face/tracking/object_track.h"

namespace {

using Tracker = kvr_swp_FaceTracker;

constexpr int32_t kDefaultValidateStep = 30;
constexpr int32_t kOverlapScale = 24576;  // Q15.
constexpr int32_t kSizeWithoutFaces = 32768;

// An operation of one kind of object, as the table holds it.
template <auto operation>
struct Untyped;

template <class Object, class... Arguments, LibraryStatus (*operation)(Object*, Arguments...)>
struct Untyped<operation> {
  static LibraryStatus call(void* object, Arguments... arguments) {
    return operation(static_cast<Object*>(object), arguments...);
  }
};

// The operations fill the slots by position, in the order the struct declares them: destroy, init,
// start, track, is_running, get, clear. Destroy and clear share a signature, so swapping those two
// would still compile.
template <auto create, auto... operations>
constexpr kvr_swp_FaceTrackerFunc kTableOf = {[](kvr_swp_Env* env) -> void* { return create(env); },
                                              Untyped<operations>::call...};

std::span<void*> objectsOf(const Tracker* self) { return {self->objects, static_cast<size_t>(self->objectCount)}; }

// Nothing for an idle object.
std::optional<FaceFinderFace> faceOf(const Tracker* self, void* object) {
  bool running;
  self->operations.is_running(object, &running);
  if (!running) return std::nullopt;
  FaceFinderFace face;
  self->operations.get(object, &face);
  return face;
}

template <class Visit>
LibraryStatus forEachFace(const Tracker* self, Visit visit) {
  for (void* object : objectsOf(self)) {
    if (const std::optional<FaceFinderFace> face = faceOf(self, object)) visit(*face);
  }
  return kOk;
}

// Whether the middle of the held face meets the other, if only by an edge.
bool overlaps(const FaceFinderFace& held, const FaceFinderFace& other) {
  // Three quarters of the held side count, against the whole of the other, so swapping the
  // arguments can change the answer. A held face at 100 of size 40 has side 30 and centre 120,
  // spanning 105 to 135: another that starts at 135 meets it, one at 136 does not.
  const int32_t side = face::scaleQ15(held.size, kOverlapScale);
  const auto meets = [&](int32_t heldStart, int32_t otherStart) {
    const int32_t centre = (held.size + 2 * heldStart) / 2;
    return std::max(centre - side / 2, otherStart) <= std::min(centre + (side + 1) / 2, otherStart + other.size);
  };
  return meets(held.x, other.x) && meets(held.y, other.y);
}

LibraryStatus deleteObjects(Tracker* self) {
  LibraryStatus status = kOk;
  for (void* object : objectsOf(self)) status |= self->operations.destroy(object);
  self->objectCount = 0;
  return status | kvr_swp_release(self->env, self->objects);
}

LibraryStatus createObjects(Tracker* self) {
  self->objects = kvr_swp_allocate<void*>(self->env, self->maxTrackNum);
  if (!self->objects) return kErrorMemory;
  while (self->objectCount < self->maxTrackNum) {
    void* object = self->operations.create(self->env);
    if (!object) return kErrorMemory;
    // Counted before its init runs, so that an object whose init fails is still destroyed when the
    // caller cleans up.
    self->objects[self->objectCount++] = object;
    KVR_TRY(self->operations.init(object, self));
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_FaceTrackerFunc_setFunc(kvr_swp_FaceTrackerFunc* self, FaceTrackType kind) {
  if (kind == kFaceTrackNone) {
    *self = kTableOf<kvr_swp_FaceTrackerNoTrack_new, kvr_swp_FaceTrackerNoTrack_delete, kvr_swp_FaceTrackerNoTrack_init,
                     kvr_swp_FaceTrackerNoTrack_start, kvr_swp_FaceTrackerNoTrack_track,
                     kvr_swp_FaceTrackerNoTrack_is_running, kvr_swp_FaceTrackerNoTrack_get,
                     kvr_swp_FaceTrackerNoTrack_clear>;
  } else if (kind == kFaceTrackRedetect || kind == kFaceTrackHistogram) {
    *self = kTableOf<kvr_swp_FaceTrackerObjTrack_new, kvr_swp_FaceTrackerObjTrack_delete,
                     kvr_swp_FaceTrackerObjTrack_init, kvr_swp_FaceTrackerObjTrack_start,
                     kvr_swp_FaceTrackerObjTrack_track, kvr_swp_FaceTrackerObjTrack_is_running,
                     kvr_swp_FaceTrackerObjTrack_get, kvr_swp_FaceTrackerObjTrack_clear>;
  } else {
    return kErrorArgument;
  }
  return kOk;
}

LibraryStatus kvr_swp_construct_FaceTracker(Tracker* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_destruct_FaceTracker(Tracker* self) { return deleteObjects(self); }

LibraryStatus kvr_swp_FaceTracker_init(Tracker* self) {
  // The old objects go first, while the table still has the functions that made them. On a new
  // tracker the count is zero, so the empty table is not called.
  KVR_TRY(deleteObjects(self));
  if (self->kind == kFaceTrackRedetect) self->validateStep = 0;
  if (self->kind == kFaceTrackHistogram && self->validateStep == Tracker::kStepNotSet)
    self->validateStep = kDefaultValidateStep;
  KVR_TRY(kvr_swp_FaceTrackerFunc_setFunc(&self->operations, self->kind));
  self->nextId = 1;
  const LibraryStatus status = createObjects(self);
  return failed(status) ? status | deleteObjects(self) : status;
}

// The objects stay allocated and nextId runs on, so numbering starts again only at the next init.
LibraryStatus kvr_swp_FaceTracker_clear(Tracker* self) {
  LibraryStatus status = kOk;
  for (void* object : objectsOf(self)) status |= self->operations.clear(object);
  return status;
}

LibraryStatus kvr_swp_FaceTracker_addFace(Tracker* self, const FaceTrackerFrame* frame, FaceFinderFace* face) {
  void* idle = nullptr;
  for (void* object : objectsOf(self)) {
    const std::optional<FaceFinderFace> held = faceOf(self, object);
    if (held && overlaps(*held, *face)) return kOk;
    // The search goes on after an idle object is found, because a face in a later object may still
    // overlap the new one.
    if (!held && !idle) idle = object;
  }
  if (!idle) return kOk;
  // Set before start, so the object receives the face with its id. A face that is turned away uses
  // up no number.
  face->id = self->nextId++;
  return self->operations.start(idle, frame, face);
}

LibraryStatus kvr_swp_FaceTracker_track(Tracker* self, const FaceTrackerFrame* frame) {
  LibraryStatus status = kOk;
  for (void* object : objectsOf(self)) status |= self->operations.track(object, frame);
  return status | kvr_swp_FaceTracker_validate(self);
}

LibraryStatus kvr_swp_FaceTracker_validate(Tracker* self) {
  // Walks backwards, so a face can be cleared because of an earlier one that is itself cleared
  // later. If A overlaps B and B overlaps C, C goes because of B, then B because of A, and C is
  // lost even if it is clear of A.
  for (int32_t index = self->objectCount - 1; index > 0; --index) {
    const std::optional<FaceFinderFace> face = faceOf(self, self->objects[index]);
    const auto isInTheWay = [&](void* earlier) {
      const std::optional<FaceFinderFace> other = faceOf(self, earlier);
      return other && overlaps(*face, *other);
    };
    if (face && std::any_of(self->objects, self->objects + index, isInTheWay))
      KVR_TRY(self->operations.clear(self->objects[index]));
  }
  return kOk;
}

LibraryStatus kvr_swp_FaceTracker_getFaceNum(const Tracker* self, int32_t* count) {
  *count = 0;
  return forEachFace(self, [count](const FaceFinderFace&) { ++*count; });
}

LibraryStatus kvr_swp_FaceTracker_getFace(const Tracker* self, int32_t index, FaceFinderFace* face) {
  int32_t count = 0;
  // The index counts running objects, not slots: with idle, A, idle, B, index 1 gives B. Indexes
  // shift once an earlier face is lost.
  return forEachFace(self, [&](const FaceFinderFace& held) {
    if (count++ == index) *face = held;
  });
}

LibraryStatus kvr_swp_FaceTracker_getMinimumFaceSize(const Tracker* self, int32_t* size) {
  *size = kSizeWithoutFaces;
  return forEachFace(self, [size](const FaceFinderFace& face) { *size = std::min(*size, face.size); });
}

LibraryStatus kvr_swp_FaceTracker_getMaximumFaceSize(const Tracker* self, int32_t* size) {
  *size = 0;
  return forEachFace(self, [size](const FaceFinderFace& face) { *size = std::max(*size, face.size); });
}
