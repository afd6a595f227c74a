// Estimates the motion between two frames from described keypoints, so it needs no good prediction.
//
// Use: construct, change any settings, init, and setBaseImage or setData. Then for each frame to compare: any
// setInitialMvec, addImage, outputMvecReal and getFailureCode. One thread at a time may use an estimator. Without a
// successful init, what needs the feature sets returns kErrorState.
#pragma once

#include "image/kvr_swp_image.h"
#include "panorama/motion/descriptor/feat_vector.h"
#include "panorama/solver/mi_lsm.h"

enum class MotionEstimator2FitMode : int32_t {
  kDirect,  // All matches, and then those that agree with the result.
  // The best of many fits to about five matches. Without pyramids to judge them by, that is the first fit with the most
  // matches within a twentieth of the frame, which is now and then a degree or two off.
  kRandomSubsets,
};

enum MotionEstimator2Flag : uint32_t {
  kEstimator2HasInitialMvec = 1 << 0,      // From setInitialMvec to the end of the next addImage.
  kEstimator2MatchAcrossLevels = 1 << 1,   // Otherwise a feature is only compared with those of its own level.
  kEstimator2SearchNearInitial = 1 << 2,   // Within searchRadius of where the initial motion puts a feature.
  kEstimator2FilterDisplacements = 1 << 3  // Drops matches that move very differently from the rest.
};

// The failure code of a fit with fewer than four inliers.
inline constexpr int32_t kEstimator2TooFewInliers = 1;

struct kvr_swp_MotionEstimator2 {
  kvr_swp_Env* env;

  // The two feature sets, level 0 first. Positions are Q15 frame pixels from the region's corner.
  int32_t baseCount;
  int32_t curCount;
  int32_t* baseLevelCounts;
  int32_t* curLevelCounts;
  kvr_swp_FeatVector* baseFeats;
  kvr_swp_FeatVector* curFeats;

  int32_t targetPixels = 320 * 240;  // Of level 0.
  int32_t levelFloor = 1200;         // The fewest pixels of a level.
  int32_t capacity = 1024;           // Features in a set. Only to be changed before init.
  MILsmType solverType = MILsmType::kRotation;
  // init works these three out unless they are set, and a later init keeps them.
  int32_t shrinkRatio;
  int32_t levelCount;
  RectInt32 region;
  int32_t width;
  int32_t height;
  double viewAngle = 60;  // Diagonal, in degrees.

  // Both map base positions to current ones.
  kvr_swp_Mvec8Real initialMvec;
  kvr_swp_Mvec8Real resultMvec;
  int32_t failureCode;

  int32_t searchRadius = 600;  // Pixels.
  double matchRatio = 0.8;     // A match is nearer than this share of the runner-up's distance.
  MotionEstimator2FitMode fitMode = MotionEstimator2FitMode::kRandomSubsets;
  int32_t inlierCount;
  uint32_t seed = 0x12345678;  // Carried from one fit to the next.
  uint32_t flags = kEstimator2MatchAcrossLevels | kEstimator2SearchNearInitial | kEstimator2FilterDisplacements;

  // The caller's pyramids of the two frames: arrays of at least two UINT8 images, level 0 first. With both set, a
  // subset's motion is judged by how well it makes the images of level 1 agree, and not by its inliers.
  const kvr_swp_Image* baseLevelImages;
  const kvr_swp_Image* curLevelImages;
};

LibraryStatus kvr_swp_construct_MotionEstimator2(kvr_swp_MotionEstimator2* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_MotionEstimator2(kvr_swp_MotionEstimator2* self);
KVR_LIFE_CYCLE(kvr_swp_, MotionEstimator2);

// kErrorArgument for a frame too small for a single level.
LibraryStatus kvr_swp_MotionEstimator2_init(kvr_swp_MotionEstimator2* self, int32_t width, int32_t height);
LibraryStatus kvr_swp_MotionEstimator2_memClear(kvr_swp_MotionEstimator2* self);

// A failure leaves the set empty.
LibraryStatus kvr_swp_MotionEstimator2_setBaseImage(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image);
LibraryStatus kvr_swp_MotionEstimator2_setInitialMvec(kvr_swp_MotionEstimator2* self, const kvr_swp_Mvec8Real* motion);
// A null image keeps the current set. Too few inliers still give kOk and a motion. Any other failure also sets the
// failure code.
LibraryStatus kvr_swp_MotionEstimator2_addImage(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image);
LibraryStatus kvr_swp_MotionEstimator2_outputMvecReal(const kvr_swp_MotionEstimator2* self, kvr_swp_Mvec8Real* out);
LibraryStatus kvr_swp_MotionEstimator2_getFailureCode(const kvr_swp_MotionEstimator2* self, int32_t* code);

// A set as one block, which needs no alignment: the number of levels and each level's number of features as native
// 32-bit words, and then the features.
using MotionEstimator2FeatData = void;

// These take the base set or the current one.
LibraryStatus kvr_swp_MotionEstimator2_getDataSize(const kvr_swp_MotionEstimator2* self, int32_t* size, bool base);
LibraryStatus kvr_swp_MotionEstimator2_getData(const kvr_swp_MotionEstimator2* self, MotionEstimator2FeatData* block,
                                               bool base);
// A block with another number of levels, or more features than fit, gives kErrorGeneral and changes nothing.
LibraryStatus kvr_swp_MotionEstimator2_setData(kvr_swp_MotionEstimator2* self, const MotionEstimator2FeatData* block,
                                               bool base);
// Exchanges the two sets.
LibraryStatus kvr_swp_MotionEstimator2_swap(kvr_swp_MotionEstimator2* self);
