// Part of the MotionEstimator (panorama/motion/estimator.h).
// The estimator's life cycle, its base image and its outputs.
#include "panorama/motion/estimator.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/motion/frame_step.h"

using namespace motion;

namespace {

using Estimator = kvr_swp_MotionEstimator;

// Holds from init until setBaseImage derives a seed from the base's pixels. Loading feature data
// does not touch the seed.
constexpr uint32_t kInitialSamplingSeed = 12345678;
constexpr int32_t kFewestBasePoints = 50;
constexpr int32_t kStrengthScale = kQ15Half;
constexpr int32_t kUnknownStrength = -1;

// The size must be that of the images whose pixels the solver is given: a level's own size for the
// level solvers, the whole frame's for the full-resolution one.
LibraryStatus initPairSolver(kvr_swp_MILsm* solver, MILsmType type, int32_t width, int32_t height, double viewAngle) {
  KVR_TRY(kvr_swp_MILsm_init(solver, type, 2));
  return kvr_swp_MILsm_setCameraParam(solver, width, height, viewAngle);
}

// A region that stood for an earlier frame gives way to a frame that cannot hold it.
LibraryStatus setFrameSize(Estimator* self, int32_t width, int32_t height) {
  const RectInt32 frame = {0, 0, width, height};
  // Must be read before the new size overwrites the old one below. With a region of 640x480 left
  // from an equal frame, a frame of 320x240 replaces it, while one of 1280x720 can hold it and
  // keeps it. A region that was not the whole frame is never replaced here, so if it no longer
  // fits, the check below refuses it.
  const bool wasWholeFrame = self->region == RectInt32{0, 0, self->frameWidth, self->frameHeight};
  if (isEmpty(self->region) || (wasWholeFrame && !contains(frame, self->region))) self->region = frame;
  self->frameWidth = width;
  self->frameHeight = height;
  if (isEmpty(frame) || !contains(frame, self->region)) return kErrorArgument;
  // A positive ratio is kept, whether the owner set it or an earlier init computed it, because
  // memClear leaves it in place.
  if (self->shrinkRatio > 0) return kOk;
  return kvr_swp_MotionEstimatorUtil_calcShrinkRatio(&self->shrinkRatio, self->targetPixelCount, widthOf(self->region),
                                                     heightOf(self->region));
}

template <class... Element>
bool allocateEach(kvr_swp_Env* env, int32_t count, Element*&... arrays) {
  // The fold stops at the first allocation that fails, and the pointers after it are not assigned.
  return ((arrays = kvr_swp_allocateZeroed<Element>(env, count)) && ...);
}

// Runs after memClear has set the level count to 0. If an array is missing the count stays 0, so
// the cleanup releases arrays without looking for levels in them.
LibraryStatus constructLevels(Estimator* self, int32_t count) {
  if (!allocateEach(self->env, count, self->basePyramid, self->currentPyramid, self->levelTrackers, self->levelSolvers,
                    self->levelStatistics, self->predictedMotions, self->fittedMotions)) {
    return kErrorMemory;
  }
  self->levelCount = count;
  for (int32_t level = 0; level < count; ++level) {
    kvr_swp_construct_Image(&self->basePyramid[level], self->env);
    kvr_swp_construct_Image(&self->currentPyramid[level], self->env);
    kvr_swp_construct_MotionEstimatorFPList(&self->levelTrackers[level], self->env);
    kvr_swp_construct_MILsm(&self->levelSolvers[level], self->env);
    self->predictedMotions[level] = self->fittedMotions[level] = kIdentityMotion;
  }
  return kOk;
}

// Level 0 is the region divided by the shrink ratio. For example, 640x480 with ratio 2 gives
// 320x240, and a floor of 600 pixels then gives four levels, down to 40x30, because 20x15 has only
// 300.
LibraryStatus initLevels(Estimator* self) {
  int32_t width = widthOf(self->region) / self->shrinkRatio;
  int32_t height = heightOf(self->region) / self->shrinkRatio;
  int32_t count = 0;
  KVR_TRY(kvr_swp_MotionEstimatorUtil_calcResoNum(&count, self->levelFloor, width, height));
  // Level 0 itself is already below the floor.
  if (count == 0) return kErrorArgument;
  KVR_TRY(constructLevels(self, count));
  for (int32_t level = 0; level < count; ++level, width = halvedSide(width), height = halvedSide(height)) {
    if (width < 1 || height < 1) return kErrorArgument;
    KVR_TRY(kvr_swp_Image_init(&self->basePyramid[level], width, height, nullptr, kFormatUint8));
    KVR_TRY(kvr_swp_Image_init(&self->currentPyramid[level], width, height, nullptr, kFormatUint8));
    KVR_TRY(initPairSolver(&self->levelSolvers[level], self->levelSolverType, width, height, self->viewAngle));
  }
  // Feature data may be loaded without its image, and the first search then has only a blank one to compare with.
  kvr_swp_Image* coarsest = &self->basePyramid[count - 1];
  // The loop made this level UINT8 like the others, but a band-pass search needs another format,
  // so it is initialised again at the same size.
  KVR_TRY(kvr_swp_Image_init(coarsest, coarsest->width, coarsest->height, nullptr, coarsestFormatOf(self)));
  std::fill(rowOf(coarsest, 0), rowOf(coarsest, coarsest->height), 0);
  return kvr_swp_Image_copy(&self->keptCoarseImage, coarsest);
}

// Reuses the points just found on level 0 and rewrites them in place, so it must run after level
// 0's own list has been set from them. Without an image there are no full-size pixels to take
// blocks from, and the list is emptied so that no points of an earlier base remain.
LibraryStatus setFullResolutionPoints(Estimator* self, kvr_swp_FeatPntList* features, const kvr_swp_Image* image) {
  kvr_swp_MotionEstimatorFPList* list = &self->fullResolution.tracker;
  if (!image) return kvr_swp_MotionEstimatorFPList_clear(list);
  if (!hasLumaPlane(image->format)) return kErrorUnsupported;
  const int32_t ratio = self->shrinkRatio;
  for (FeatPnt& feature : std::span(features->items, features->count)) {
    feature.position = feature.position * ratio + PointInt32{ratio / 2, ratio / 2};
    feature.strength = kUnknownStrength;
  }
  return kvr_swp_MotionEstimatorFPList_set(list, features, image, self->trackerKind);
}

// Fills one tracker list per level, reusing a single feature list, so each level's points must be
// handed to its tracker before the next level is calculated.
LibraryStatus selectPoints(Estimator* self, const kvr_swp_Image* image) {
  Scoped<kvr_swp_FeatPntList> features(self->pointsPerLevel, self->env);
  if (features.capacity < self->pointsPerLevel) return kErrorMemory;
  const int32_t coarsest = self->levelCount - 1;
  // With four levels, points go to levels 0 to 3, or to levels 0 to 2 when the coarsest is a
  // band-pass image.
  const int32_t lastWithPoints = hasBandPassLevel(self, self->levelCount) ? coarsest - 1 : coarsest;
  for (int32_t level = 0; level <= lastWithPoints; ++level) {
    const kvr_swp_Image* base = &self->basePyramid[level];
    KVR_TRY(kvr_swp_MotionEstimatorFeatPntList_calc(&features, base, self->pointsPerLevel, kBlockSide, false,
                                                    kStrengthScale, kFeatModeHarris, self->executor));
    // Too few points mark the motion as doubtful but do not stop the call. Finding 49 points sets
    // the flag and 50 does not. The coarsest level is exempt.
    if (level < coarsest && features.count < kFewestBasePoints) self->failureFlags |= kMotionUnreliable;
    KVR_TRY(kvr_swp_MotionEstimatorFPList_set(&self->levelTrackers[level], &features, base, self->trackerKind));
    if (level == 0 && self->fullResolution.enabled) KVR_TRY(setFullResolutionPoints(self, &features, image));
  }
  return kOk;
}

// Packs four pixels into one number, the first in the top byte: top left, top middle, middle left
// and centre. Values 1, 2, 3 and 4 give 0x01020304. The same base therefore always gives the same
// seed, which keeps random sampling repeatable.
uint32_t seedFrom(const kvr_swp_Image* image) {
  uint32_t seed = 0;
  for (const int32_t y : {0, image->height / 2}) {
    for (const int32_t x : {0, image->width / 2}) seed = seed << 8 | rowOf(image, y)[x];
  }
  return seed;
}

// With a ratio of 2, a shift of 3 pixels on level 0 becomes 6 in the frame. The angles in `out`
// are not written.
LibraryStatus toFramePixels(const Estimator* self, kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* level0Motion) {
  const PointInt32 origin = regionOriginOf(self);
  return kvr_swp_MotionEstimatorUtil_similarTransform(out, level0Motion, &origin, false, self->shrinkRatio);
}

}  // namespace

LibraryStatus kvr_swp_construct_MotionEstimator(Estimator* self, kvr_swp_Env* env) {
  if (!self) return kErrorArgument;
  clearRecord(self);
  self->env = env;
  // Joined with | and not ||, so all three parts are constructed even when one reports an error,
  // and destruct can handle them alike.
  return kvr_swp_construct_Image(&self->keptCoarseImage, env) |
         kvr_swp_construct_MotionEstimatorFPList(&self->fullResolution.tracker, env) |
         kvr_swp_construct_MILsm(&self->fullResolution.solver, env);
}

LibraryStatus kvr_swp_destruct_MotionEstimator(Estimator* self) {
  if (!self) return kErrorArgument;
  // Must come first, because it still uses the kept image, the tracker and the solver that are
  // destructed next.
  const LibraryStatus status = kvr_swp_MotionEstimator_memClear(self);
  return status | kvr_swp_destruct_Image(&self->keptCoarseImage) |
         kvr_swp_destruct_MotionEstimatorFPList(&self->fullResolution.tracker) |
         kvr_swp_destruct_MILsm(&self->fullResolution.solver);
}

LibraryStatus kvr_swp_MotionEstimator_memClear(Estimator* self) {
  if (!self) return kErrorArgument;
  // The levels own memory of their own, so they are destructed before the arrays that hold them
  // are released.
  for (int32_t level = 0; level < self->levelCount; ++level) {
    kvr_swp_destruct_Image(&self->basePyramid[level]);
    kvr_swp_destruct_Image(&self->currentPyramid[level]);
    kvr_swp_destruct_MotionEstimatorFPList(&self->levelTrackers[level]);
    kvr_swp_destruct_MILsm(&self->levelSolvers[level]);
  }
  kvr_swp_release(self->env, self->basePyramid, self->currentPyramid, self->levelTrackers, self->levelSolvers,
                  self->levelStatistics, self->predictedMotions, self->fittedMotions);
  // These two are members and not array entries. They are emptied but stay constructed, so that
  // another init can use them.
  kvr_swp_MotionEstimatorFPList_clear(&self->fullResolution.tracker);
  kvr_swp_MILsm_memClear(&self->fullResolution.solver);
  self->fullResolution.resultValid = false;
  self->levelCount = 0;
  self->state = MotionEstimatorState::kConstructed;
  return kvr_swp_Image_init(&self->keptCoarseImage, 0, 0, nullptr, kFormatNone);
}

LibraryStatus kvr_swp_MotionEstimator_init(Estimator* self, int32_t width, int32_t height) {
  // Makes a repeated init possible, and also turns away a null estimator before anything below
  // reads it.
  KVR_TRY(kvr_swp_MotionEstimator_memClear(self));
  // Any early return from here on releases the levels already built and leaves the state at
  // kConstructed. It is dismissed once nothing more can fail.
  ScopeExit unwind([self] { kvr_swp_MotionEstimator_memClear(self); });
  KVR_TRY(setFrameSize(self, width, height));
  KVR_TRY(initLevels(self));
  if (MotionEstimatorRefinement& refinement = self->fullResolution; refinement.enabled) {
    // Takes the whole frame's size, not the region's or level 0's, because the refinement works on
    // the frame itself.
    KVR_TRY(initPairSolver(&refinement.solver, refinement.solverType, width, height, self->viewAngle));
  }
  unwind.dismiss();
  self->currentMotion = kIdentityMotion;
  self->samplingSeed = kInitialSamplingSeed;
  self->failureFlags = 0;
  self->state = MotionEstimatorState::kInitialized;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator_setBaseImage(Estimator* self, const kvr_swp_Image* image) {
  if (!self) return kErrorArgument;
  self->failureFlags = 0;
  if (self->state == MotionEstimatorState::kConstructed) return kErrorState;
  // The old base is given up before its pyramid is overwritten. Each failure below returns in this
  // state, so a half-replaced base cannot be used.
  self->state = MotionEstimatorState::kInitialized;
  kvr_swp_Image* pyramid = self->basePyramid;
  if (image) KVR_TRY(kvr_swp_MotionEstimator_buildFramePyramid(self, pyramid, image, ShrunkFrame{}));
  if (isEmpty(boundsOf(pyramid))) return kErrorState;
  // Without this setting, a null image means that the owner's pyramid is complete and is used as
  // it stands.
  if (!image && self->rebuildBasePyramid)
    KVR_TRY(kvr_swp_MotionEstimator_buildPyramid(self, pyramid, self->levelCount));
  KVR_TRY(selectPoints(self, image));
  // Gives the chained search the base to compare the first frame with. It is a copy because the
  // kept image changes independently of the base pyramid.
  KVR_TRY(kvr_swp_Image_copy(&self->keptCoarseImage, &pyramid[self->levelCount - 1]));

  self->currentMotion = kIdentityMotion;
  self->fullResolution.resultValid = false;
  self->samplingSeed = seedFrom(pyramid);
  self->state = MotionEstimatorState::kBaseSet;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator_setState(Estimator* self, const kvr_swp_Image* coarse,
                                               const kvr_swp_Mvec8Real* prediction) {
  if (!self || !prediction) return kErrorArgument;
  if (self->state == MotionEstimatorState::kConstructed) return kErrorState;
  const PointInt32 origin = regionOriginOf(self);
  // Both operands run, so the prediction is set even if copying the image fails. The transform
  // goes from frame pixels to level 0's: with a ratio of 2, a shift of 10 becomes 5.
  return (coarse ? kvr_swp_Image_copy(&self->keptCoarseImage, coarse) : kOk) |
         kvr_swp_MotionEstimatorUtil_similarTransform(&self->currentMotion, prediction, &origin, true,
                                                      self->shrinkRatio);
}

// Needs no base: straight after init it gives the identity. A valid full-resolution result is
// already in frame pixels and is returned unchanged.
LibraryStatus kvr_swp_MotionEstimator_outputMvecReal(const Estimator* self, kvr_swp_Mvec8Real* out) {
  if (!self || !out) return kErrorArgument;
  if (self->state == MotionEstimatorState::kConstructed) return kErrorState;
  if (self->fullResolution.resultValid) {
    *out = self->fullResolution.result;
    return kOk;
  }
  // The transform below writes only the matrix, so the angles have to be copied separately.
  if (isCameraRotation(self->levelSolverType)) {
    out->angle = self->currentMotion.angle;
  }
  return toFramePixels(self, out, &self->currentMotion);
}

// Unlike outputMvecReal, it needs a base, and it converts the level 0 motion even when there is a
// full-resolution result.
LibraryStatus kvr_swp_MotionEstimator_outputMvec(const Estimator* self, kvr_swp_Mvec8F32* out) {
  if (!self || !out) return kErrorArgument;
  if (self->state != MotionEstimatorState::kBaseSet) return kErrorState;
  kvr_swp_Mvec8Real real;
  KVR_TRY(toFramePixels(self, &real, &self->currentMotion));
  *out = solver::toQ15(real.m);
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator_getFailureCode(const Estimator* self, int32_t* code) {
  if (!self || !code) return kErrorArgument;
  *code = self->failureReporting ? static_cast<int32_t>(self->failureFlags) : 0;
  return kOk;
}

// Fits with a temporary solver and a copy of the current motion, so neither the level solvers nor
// the next prediction change.
LibraryStatus kvr_swp_MotionEstimator_recalcMvec(Estimator* self, kvr_swp_Mvec8Real* out, MILsmType solverType) {
  if (!self || !out) return kErrorArgument;
  if (self->state != MotionEstimatorState::kBaseSet) return kErrorState;
  Scoped<kvr_swp_MILsm> refitter(self->env);
  const kvr_swp_Image& level0 = self->currentPyramid[0];
  KVR_TRY(initPairSolver(&refitter, solverType, level0.width, level0.height, self->viewAngle));
  // Kept apart from the estimator's flags, which may hold bits from earlier calls, so that only
  // this fit decides whether `out` is written.
  uint32_t flags = 0;
  kvr_swp_Mvec8Real refitted = self->currentMotion;
  const LibraryStatus status = fitInliers({&flags, &refitted, self->levelTrackers, &refitter});
  self->failureFlags |= flags;
  return flags != 0 ? status : status | toFramePixels(self, out, &refitted);
}
