// The stages of kvr_swp_MotionEstimator_addImage. Each takes a predicted motion and leaves a better one in its place.
#pragma once

#include "panorama/motion/estimator.h"

// Corrects the motion by the whole-pixel shift at which two coarsest levels, both UINT8 or both INT32, agree best.
LibraryStatus kvr_swp_MotionEstimator_coarseSearch(kvr_swp_MotionEstimator* self, kvr_swp_Mvec8Real* estimate,
                                                   const kvr_swp_Image* base, const kvr_swp_Image* current);

// What every fit works on.
struct MotionFit {
  uint32_t* flags;  // Gains kMotionSolverFailed when a solve fails.
  kvr_swp_Mvec8Real* estimate;
  kvr_swp_MotionEstimatorFPList* list;
  kvr_swp_MILsm* solver;  // For two images.
};

// The methods of MotionEstimatorFitMethod. Those that mark no inliers leave the frame step none to count, so it
// reports their motions as unreliable.
LibraryStatus kvr_swp_MotionEstimator_fitInt(const MotionFit& fit);
LibraryStatus kvr_swp_MotionEstimator_fitQ15(const MotionFit& fit);
LibraryStatus kvr_swp_MotionEstimator_fitSampling(const MotionFit& fit, uint32_t* seed);
LibraryStatus kvr_swp_MotionEstimator_fitRobust(const MotionFit& fit, const PointMappingHook& hook, int32_t width,
                                                int32_t height);
LibraryStatus kvr_swp_MotionEstimator_fitReal(const MotionFit& fit);
// The fit's list is the first of `levels` lists, each for an image of half the size of the one before.
LibraryStatus kvr_swp_MotionEstimator_fitMultiLevel(const MotionFit& fit, int32_t levels);

namespace motion {

// Fills a pyramid from the region of a frame, `step` frame pixels (Q15) to each of level 0's. A frame's own luma plane
// at a step of one is read in place, with no copy of it first.
LibraryStatus buildPyramidFromFrame(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid, const kvr_swp_Image* frame,
                                    const RectInt32& region, int32_t step);

// Fits the points that are marked as inliers already, weighted by their scores.
LibraryStatus fitInliers(const MotionFit& fit);

// A band-pass level is made from the level below it, so it takes two.
constexpr bool hasBandPassLevel(const kvr_swp_MotionEstimator* self, int32_t levelCount) {
  return self->bandPassCoarsestLevel && levelCount > 1;
}

constexpr ImageFormat coarsestFormatOf(const kvr_swp_MotionEstimator* self) {
  return hasBandPassLevel(self, self->levelCount) ? kFormatInt32 : kFormatUint8;
}

}  // namespace motion
