// Finds the faces in an image: construct, settings, init, then detect (or start and process) and getFace for any number
// of images. One thread uses it at a time; with a work queue, its scans share the windows out and find the same faces.
//
// Init plans the scan once: window sizes from the frame's shorter side down to the smallest at which the whole frame
// shrinks to 131,072 samples, each over one or more tiles. Only clear makes the next init plan again.
#pragma once

#include "face/tracking/tracker.h"

// Lower levels step more finely in size and place.
enum FaceFinderAccuracy : int32_t {
  kFaceAccuracyFinest,
  kFaceAccuracyFiner,
  kFaceAccuracyUnfiltered,  // The normal steps. From here down the routing skips its chains.
  kFaceAccuracyFine,
  kFaceAccuracyNormal,
  kFaceAccuracyCoarse,
};

// How large a tile's integral image may be. Any other value sets no limit.
enum FaceFinderMemoryPreference : int32_t { kFaceMemoryLarge = 1, kFaceMemoryNormal, kFaceMemorySmall };

// One element of each array per entry. Sizes, steps and tiles are in frame pixels, and a size of 0 ends the scan. In a
// caller's plan all but the sizes may be null.
struct FaceScanPlan {
  int32_t count;
  int32_t *sizes, *ratios, *steps;
  RectInt32* tiles;
};

struct kvr_swp_FaceFinder {
  static constexpr int32_t kAutomatic = -1;

  kvr_swp_FaceFinderCascadeTreeSC tree;
  FaceCascadeModel builtInModel;
  kvr_swp_FaceClassifier classifier;
  kvr_swp_FaceTracker tracker;
  kvr_swp_FaceFinderImage32 integral;
  kvr_swp_FaceFinderCmap colourMap;
  kvr_swp_FaceFinderTbl tables;
  const FaceCascadeModel* model;  // The built-in one, unless another is put here before init.

  int32_t width = -1, height = -1;
  bool ready;  // The last init succeeded.
  FaceScanPlan plan;
  bool planGiven;  // Its arrays are the caller's.

  const kvr_swp_Image* image;  // Of the detection under way.
  int32_t entry;

  kvr_swp_Pel* workQueue = nullptr;  // Read by every detection: the scans share their windows out over it.
  bool useColour = true;
  uint32_t inclinationMask = kFaceAnyInclination;
  FaceFinderAccuracy accuracy = kFaceAccuracyNormal;
  FaceFinderMemoryPreference memoryPreference = kFaceMemoryNormal;
  int32_t scaleFactor = kAutomatic, stepFactor = kAutomatic;  // Q15. Above 0 they replace the accuracy's.
  int32_t maxDetectSize = kAutomatic, minDetectSize = kAutomatic;
  int32_t minDetectRatio = kAutomatic;    // Q15 of the shorter side.
  RectInt32 searchArea = {0, 0, -1, -1};  // Empty for the whole frame.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinder(kvr_swp_FaceFinder* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceFinder(kvr_swp_FaceFinder* self);
KVR_LIFE_CYCLE(kvr_swp_, FaceFinder);

// Bytes of heap that a finder with the default settings needs.
int32_t kvr_swp_FaceFinder_getBufferSize(int32_t width, int32_t height);

// Also drops the faces. kErrorState for factors with which a scan would never advance.
LibraryStatus kvr_swp_FaceFinder_init(kvr_swp_FaceFinder* self, int32_t width, int32_t height);
// Undoes init and forgets the size limits and the search area. The faces stay.
LibraryStatus kvr_swp_FaceFinder_clear(kvr_swp_FaceFinder* self);
// Frees what the next detection can build again.
LibraryStatus kvr_swp_FaceFinder_clearTmpBuffer(kvr_swp_FaceFinder* self);

// Carries the held faces to the image and adds the new ones in it. kErrorState without an init that succeeded.
LibraryStatus kvr_swp_FaceFinder_detect(kvr_swp_FaceFinder* self, const kvr_swp_Image* image);
// The same in steps, one entry of the plan for each process. The image is borrowed until the last.
LibraryStatus kvr_swp_FaceFinder_start(kvr_swp_FaceFinder* self, const kvr_swp_Image* image, int32_t firstEntry);
LibraryStatus kvr_swp_FaceFinder_process(kvr_swp_FaceFinder* self, int32_t* nextEntry, bool* more);

LibraryStatus kvr_swp_FaceFinder_getFaceNum(const kvr_swp_FaceFinder* self, int32_t* count);
// Leaves `face` as it is when there is no such one.
LibraryStatus kvr_swp_FaceFinder_getFace(const kvr_swp_FaceFinder* self, int32_t index, FaceFinderFace* face);
LibraryStatus kvr_swp_FaceFinder_clearTracker(kvr_swp_FaceFinder* self);

// Read by the init that makes a plan. No setter checks its value.
LibraryStatus kvr_swp_FaceFinder_setAccuracy(kvr_swp_FaceFinder* self, FaceFinderAccuracy accuracy);
LibraryStatus kvr_swp_FaceFinder_setMemoryPreference(kvr_swp_FaceFinder* self, FaceFinderMemoryPreference preference);
LibraryStatus kvr_swp_FaceFinder_setFactor(kvr_swp_FaceFinder* self, int32_t scaleFactor, int32_t stepFactor);
LibraryStatus kvr_swp_FaceFinder_setMaxDetectSize(kvr_swp_FaceFinder* self, int32_t size);
LibraryStatus kvr_swp_FaceFinder_setMinDetectSize(kvr_swp_FaceFinder* self, int32_t size);
LibraryStatus kvr_swp_FaceFinder_setSearchArea(kvr_swp_FaceFinder* self, const RectInt32* area);
// Read by every init.
LibraryStatus kvr_swp_FaceFinder_setTrackType(kvr_swp_FaceFinder* self, FaceTrackType kind);
LibraryStatus kvr_swp_FaceFinder_setTrackValidateStep(kvr_swp_FaceFinder* self, int32_t images);
LibraryStatus kvr_swp_FaceFinder_setMaxTrackNum(kvr_swp_FaceFinder* self, int32_t count);
// Read by every detection.
LibraryStatus kvr_swp_FaceFinder_setUseColorMode(kvr_swp_FaceFinder* self, bool useColour);
LibraryStatus kvr_swp_FaceFinder_setInclinationType(kvr_swp_FaceFinder* self, uint32_t mask);
LibraryStatus kvr_swp_FaceFinder_setSearchAroundCount(kvr_swp_FaceFinder* self, int32_t confirmations);
LibraryStatus kvr_swp_FaceFinder_setTrackStability(kvr_swp_FaceFinder* self, bool stability);
LibraryStatus kvr_swp_FaceFinder_setTrackThreshold(kvr_swp_FaceFinder* self, int32_t score);
// Replaces the plan with the caller's, whose arrays are borrowed.
LibraryStatus kvr_swp_FaceFinder_setParameters(kvr_swp_FaceFinder* self, const FaceScanPlan* plan);

// The values in force. An unknown accuracy gives the factor 0 and kErrorState, as does a ratio or a minimum size that
// cannot be worked out.
LibraryStatus kvr_swp_FaceFinder_getScaleFactor(const kvr_swp_FaceFinder* self, int32_t* factor);
LibraryStatus kvr_swp_FaceFinder_getStepFactor(const kvr_swp_FaceFinder* self, int32_t* factor);
LibraryStatus kvr_swp_FaceFinder_getMaxDetectSize(const kvr_swp_FaceFinder* self, int32_t* size);
LibraryStatus kvr_swp_FaceFinder_getMinDetectSize(const kvr_swp_FaceFinder* self, int32_t* size);
LibraryStatus kvr_swp_FaceFinder_getMinDetectRatio(const kvr_swp_FaceFinder* self, int32_t* ratio);
LibraryStatus kvr_swp_FaceFinder_getMaxTrackNum(const kvr_swp_FaceFinder* self, int32_t* count);
