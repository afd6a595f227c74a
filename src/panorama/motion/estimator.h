// Measures how the camera moved between a base image and later frames, from their pixels alone.
//
// Each image is shrunk to a working size and reduced to a pyramid. Corners of the base image are followed into the
// frame from the coarsest level to the finest, and at each level a motion model is fitted to them.
//
// Use: construct, write the settings, init, setBaseImage or loadFeatData; then for each frame perhaps setState,
// addImage, outputMvecReal and getFailureCode. The base may be replaced at any time. A call out of this order gives
// kErrorState. One thread at a time may use an estimator.
#pragma once

#include "core/numeric.h"
#include "panorama/motion/estimator_util.h"
#include "panorama/motion/luma.h"
#include "panorama/motion/tracking/point_list.h"

enum class MotionEstimatorState : int32_t { kConstructed, kInitialized, kBaseSet };

// A doubtful motion is not a failure status: it sets these bits.
enum MotionEstimatorFailure : uint32_t {
  kMotionUnreliable = 0x1,      // Too few points were found or tracked, or they were weak or disagreed.
  kMotionLowTexture = 0x2,      // A level's mean score was below the threshold.
  kMotionSolverFailed = 0x4,    // A fit had no solution.
  kMotionCoarseRejected = 0x8,  // The coarse search found no acceptable shift.
  kMotionNotEstimated = 0x40000000,
};

enum class MotionEstimatorFitMethod : int32_t {
  kInt,         // One pass over whole pixels.
  kQ15,         // One pass, weighted by score.
  kSampling,    // The best of many random subsets. The frame step then always adds kErrorUnsupported to its status.
  kRobust,      // Fits, drops the outliers and fits again.
  kReal,        // One pass, weighted by how steady each point has been.
  kMultiLevel,  // Like kRobust, with the points of the coarser levels too.
};

// What the frame step does with the coarsest level. Only the sign of the value counts.
enum class MotionEstimatorCoarseMode : int32_t { kTrack = -1, kSkip = 0, kSearch = 1 };

struct MotionEstimatorLevelStatistics {
  int32_t trackedShare;  // Q15, of all the level's points.
  int32_t inlierShare;   // Q15, of the points that were predicted inside the frame.
  int32_t meanScore;     // Q7, of the tracked points.
};

// A last round of tracking and fitting on the frame itself, whose plane 0 must be its luma.
struct MotionEstimatorRefinement {
  bool enabled;
  MILsmType solverType = MILsmType::kRotation;
  TrackerParams trackerParams = {3, 1};

  kvr_swp_MotionEstimatorFPList tracker;
  kvr_swp_MILsm solver;
  bool resultValid;
  kvr_swp_Mvec8Real result;  // In frame pixels.
};

struct kvr_swp_MotionEstimator {
  // Settings, which the owner writes between construction and init.
  RectInt32 region;                      // The part of the frame to use. Init makes an empty one the whole frame.
  int32_t shrinkRatio;                   // From the region to level 0. Unless it is positive, init chooses it...
  int32_t targetPixelCount = 320 * 240;  // ...so that level 0 has at least this many pixels.
  int32_t levelFloor = 600;              // The fewest pixels of a level.
  int32_t pointsPerLevel = 256;
  MILsmType levelSolverType = MILsmType::kRigid;
  MotionEstimatorFitMethod fitMethod = MotionEstimatorFitMethod::kInt;
  MotionEstimatorBlockKind trackerKind = MotionEstimatorBlockKind::kRelativeHybrid;
  TrackerParams trackerParams = {3, 3};
  double viewAngle = 61;  // Diagonal, in degrees.
  bool resetPrediction;   // Start each frame from the identity, not from the last motion.

  MotionEstimatorCoarseMode coarseMode = MotionEstimatorCoarseMode::kSearch;
  bool chainCoarseSearch = true;                   // Search against the previous frame, not against the base.
  int32_t coarseRadius = kQ15One / 4;              // Q15, of the coarsest level's shorter side.
  int32_t coarseAcceptanceThreshold = 0x40000000;  // A mean difference: Q15, or Q8 for a band-pass level.
  bool bandPassCoarsestLevel;                      // Search on an INT32 band-pass image, which has no points.

  bool normalizeLevel0 = true;
  bool contrastMode;        // In place of that, see the frames through `contrastTable`.
  bool rebuildBasePyramid;  // setBaseImage without an image starts from the level 0 that the owner has filled.

  bool failureReporting = true;
  int32_t scoreThreshold;       // Q7, for kMotionLowTexture.
  double inlierShareScale = 1;  // Scales the share of inliers below which a motion is unreliable.

  MotionEstimatorRefinement fullResolution;
  PointMappingHook hook;
  kvr_swp_ParallelExecutor* executor;  // May be null.

  // Set by init. The arrays have one entry for each level, the finest first.
  int32_t frameWidth, frameHeight;
  int32_t levelCount;
  // The owner may point these two at pyramids of its own for a while, and must put them back before memClear.
  kvr_swp_Image* basePyramid;
  kvr_swp_Image* currentPyramid;
  kvr_swp_MotionEstimatorFPList* levelTrackers;
  kvr_swp_MILsm* levelSolvers;

  // What the last frame left.
  MotionEstimatorState state;
  uint32_t failureFlags = kMotionNotEstimated;
  kvr_swp_Mvec8Real currentMotion;  // Base to frame in level 0's pixels, and the prediction for the next frame.
  MotionEstimatorLevelStatistics* levelStatistics;
  kvr_swp_Mvec8Real* predictedMotions;  // In each level's own pixels, before its fit...
  kvr_swp_Mvec8Real* fittedMotions;     // ...and after it.
  kvr_swp_Image keptCoarseImage;        // What the chained search compares the next frame with.
  PointReal coarseCorrection;
  uint32_t samplingSeed;
  int32_t contrastMean, contrastDeviation;
  ContrastTable contrastTable;

  kvr_swp_Env* env;
};

// The origin to give kvr_swp_MotionEstimatorUtil_similarTransform.
constexpr PointInt32 regionOriginOf(const kvr_swp_MotionEstimator* self) {
  return {self->region.left, self->region.top};
}

LibraryStatus kvr_swp_construct_MotionEstimator(kvr_swp_MotionEstimator* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_MotionEstimator(kvr_swp_MotionEstimator* self);
KVR_LIFE_CYCLE(kvr_swp_, MotionEstimator);

// kErrorArgument for a frame too small or too thin for a pyramid, and for a region that leaves the frame. A failure
// leaves the estimator as memClear does.
LibraryStatus kvr_swp_MotionEstimator_init(kvr_swp_MotionEstimator* self, int32_t width, int32_t height);
// Releases what init took and keeps the settings. Only init and destruct may follow.
LibraryStatus kvr_swp_MotionEstimator_memClear(kvr_swp_MotionEstimator* self);

// Selects the points to track and resets the motion. With a null image the base pyramid in place is the base. After a
// failure there is no base.
LibraryStatus kvr_swp_MotionEstimator_setBaseImage(kvr_swp_MotionEstimator* self, const kvr_swp_Image* image);
// Sets the prediction for the next frame, in frame pixels. `coarse`, unless null, replaces the kept coarse image.
LibraryStatus kvr_swp_MotionEstimator_setState(kvr_swp_MotionEstimator* self, const kvr_swp_Image* coarse,
                                               const kvr_swp_Mvec8Real* prediction);
// Measures a frame, which may be a scaled version of the frame size. With a null image the current pyramid in place
// is the frame.
LibraryStatus kvr_swp_MotionEstimator_addImage(kvr_swp_MotionEstimator* self, const kvr_swp_Image* image);
// The same for a frame that the owner has shrunk for others too, which is read through `shrunk` when that is level 0.
LibraryStatus kvr_swp_MotionEstimator_addShrunkImage(kvr_swp_MotionEstimator* self, const kvr_swp_Image* image,
                                                     const motion::ShrunkFrame& shrunk);

// The motion from the base to the last frame, in frame pixels. Only the rotation models write the angles.
LibraryStatus kvr_swp_MotionEstimator_outputMvecReal(const kvr_swp_MotionEstimator* self, kvr_swp_Mvec8Real* out);
LibraryStatus kvr_swp_MotionEstimator_outputMvec(const kvr_swp_MotionEstimator* self, kvr_swp_Mvec8F32* out);
// MotionEstimatorFailure bits, or 0 while failure reporting is off.
LibraryStatus kvr_swp_MotionEstimator_getFailureCode(const kvr_swp_MotionEstimator* self, int32_t* code);
// Fits another model to level 0's inliers. Without a solution it sets kMotionSolverFailed and leaves `out` alone.
LibraryStatus kvr_swp_MotionEstimator_recalcMvec(kvr_swp_MotionEstimator* self, kvr_swp_Mvec8Real* out,
                                                 MILsmType solverType);

// Feature data is a base's trackers, and `withImage` its coarsest level, as a block of bytes. It is for this process
// only, and for an estimator with the same settings: another level count gives kErrorGeneral and changes nothing.
// After any other failure of a load there is no base. Loading does not change the prediction.
using MotionEstimatorFeatData = void;
LibraryStatus kvr_swp_MotionEstimator_getFeatDataSize(const kvr_swp_MotionEstimator* self, int32_t* size,
                                                      bool withImage);
LibraryStatus kvr_swp_MotionEstimator_dumpFeatData(const kvr_swp_MotionEstimator* self, MotionEstimatorFeatData* block,
                                                   bool withImage);
LibraryStatus kvr_swp_MotionEstimator_loadFeatData(kvr_swp_MotionEstimator* self, const MotionEstimatorFeatData* block);

// Makes the other levels from level 0, which it may normalise in place.
LibraryStatus kvr_swp_MotionEstimator_buildPyramid(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                   int32_t levelCount);
// The same with level 0 made from `luma`, a UINT8 image of its size that may be a view of a frame's plane or level 0
// itself. Without an executor, level 0 and level 1 are made in one pass.
LibraryStatus kvr_swp_MotionEstimator_buildPyramidFromLuma(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                           int32_t levelCount, const kvr_swp_Image* luma);

// Whether the shrunk frame is the level 0 that this estimator makes of the frame itself, before normalising it. It is
// for a frame of the estimator's size, read as a whole, with no executor.
bool kvr_swp_MotionEstimator_isLevel0(const kvr_swp_MotionEstimator* self, const motion::ShrunkFrame& shrunk);
// Fills a pyramid of levelCount images as setBaseImage fills the base, without choosing points: from the shrunk frame
// when that is level 0, or else from the frame.
LibraryStatus kvr_swp_MotionEstimator_buildFramePyramid(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                        const kvr_swp_Image* frame, const motion::ShrunkFrame& shrunk);

// The mean squared difference between one level of the two pyramids under a motion in that level's pixels, or
// kNoLumaDifference when they do not overlap. Each block's brightness is left out; `blockSize` must be 2^shift.
inline constexpr int32_t kNoLumaDifference = 0x40000000;
LibraryStatus kvr_swp_MotionEstimator_calcYDiff(const kvr_swp_MotionEstimator* self, int32_t* out,
                                                const kvr_swp_Mvec8Real* baseToCurrent, int32_t level,
                                                int32_t blockSize, int32_t shift);
