// Holds the faces that have been found, each in an object of the kind that says how it is carried to the next image.
#pragma once

#include "face/classifier.h"

enum FaceTrackType : int32_t {
  kFaceTrackNone,       // A face is forgotten at the next image.
  kFaceTrackRedetect,   // It is sought again in every image.
  kFaceTrackHistogram,  // It is followed by its colours, and sought again every `validateStep` images.
};

struct kvr_swp_FaceTracker;

// The image to look at, and the finder's tools for looking, which an object is free to overwrite.
struct FaceTrackerFrame {
  const kvr_swp_Image* image;
  kvr_swp_FaceFinderImage32* integral;
  kvr_swp_FaceClassifier* classifier;
};

struct kvr_swp_FaceTrackerFunc {
  void* (*create)(kvr_swp_Env* env);
  LibraryStatus (*destroy)(void* object);
  LibraryStatus (*init)(void* object, const kvr_swp_FaceTracker* tracker);
  LibraryStatus (*start)(void* object, const FaceTrackerFrame* frame, const FaceFinderFace* face);
  LibraryStatus (*track)(void* object, const FaceTrackerFrame* frame);
  LibraryStatus (*is_running)(void* object, bool* running);
  LibraryStatus (*get)(void* object, FaceFinderFace* face);
  LibraryStatus (*clear)(void* object);
};

// kErrorArgument for an unknown kind.
LibraryStatus kvr_swp_FaceTrackerFunc_setFunc(kvr_swp_FaceTrackerFunc* self, FaceTrackType kind);

struct kvr_swp_FaceTracker {
  static constexpr int32_t kDefaultMaxTrackNum = 10;

  static constexpr int32_t kStepNotSet = static_cast<int32_t>(0xF7F7F7F7);

  // Read by init.
  FaceTrackType kind = kFaceTrackHistogram;
  int32_t validateStep = kStepNotSet;  // Negative for never.
  int32_t maxTrackNum = kDefaultMaxTrackNum;

  // Read at each step of a histogram.
  bool stability = true;
  int32_t threshold = 10000;  // The Q15 score below which a face is lost.

  kvr_swp_FaceTrackerFunc operations;
  void** objects;
  int32_t objectCount;
  int32_t nextId;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceTracker(kvr_swp_FaceTracker* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceTracker(kvr_swp_FaceTracker* self);
KVR_LIFE_CYCLE(kvr_swp_, FaceTracker);

// Drops the faces and makes idle objects. A failure leaves none.
LibraryStatus kvr_swp_FaceTracker_init(kvr_swp_FaceTracker* self);
// Drops the faces.
LibraryStatus kvr_swp_FaceTracker_clear(kvr_swp_FaceTracker* self);

// Gives the face its id and holds it, unless it overlaps one that is held or no object is idle.
LibraryStatus kvr_swp_FaceTracker_addFace(kvr_swp_FaceTracker* self, const FaceTrackerFrame* frame,
                                          FaceFinderFace* face);
// Carries every face to the frame, then validates.
LibraryStatus kvr_swp_FaceTracker_track(kvr_swp_FaceTracker* self, const FaceTrackerFrame* frame);
// Of faces that have come to overlap, keeps the one in the earliest object.
LibraryStatus kvr_swp_FaceTracker_validate(kvr_swp_FaceTracker* self);

LibraryStatus kvr_swp_FaceTracker_getFaceNum(const kvr_swp_FaceTracker* self, int32_t* count);
// In the order of the objects. Leaves `face` as it is when there is no such one.
LibraryStatus kvr_swp_FaceTracker_getFace(const kvr_swp_FaceTracker* self, int32_t index, FaceFinderFace* face);
// Without faces, 32768 and 0.
LibraryStatus kvr_swp_FaceTracker_getMinimumFaceSize(const kvr_swp_FaceTracker* self, int32_t* size);
LibraryStatus kvr_swp_FaceTracker_getMaximumFaceSize(const kvr_swp_FaceTracker* self, int32_t* size);

inline LibraryStatus kvr_swp_FaceTracker_setMaxTrackNum(kvr_swp_FaceTracker* self, int32_t count) {
  self->maxTrackNum = count;
  return kOk;
}

inline LibraryStatus kvr_swp_FaceTracker_getMaxTrackNum(const kvr_swp_FaceTracker* self, int32_t* count) {
  *count = self->maxTrackNum;
  return kOk;
}

// Bytes of heap for so many faces, in frames of any size.
constexpr int32_t kvr_swp_FaceTracker_getBufferSize(int32_t, int32_t, int32_t count) {
  constexpr int64_t kBytesPerFace = 16408;
  return saturateToInt32(count * kBytesPerFace);
}
