// Part of the MotionEstimator (panorama/motion/estimator.h): addImage, by the stages of panorama/motion/frame_step.h.
#include "panorama/motion/frame_step.h"

#include "panorama/solver/camera_rotation.h"

using namespace motion;

namespace {

using Estimator = kvr_swp_MotionEstimator;

// Takes a frame through the estimator: it builds the frame's pyramid, then improves the motion
// level by level from the coarsest to the finest, and on request once more on the frame itself.
// The motion is refined in place in the estimator's currentMotion, so one frame's result is the
// next one's prediction unless a reset is asked for. At each level the points are tracked from the
// carried motion, a fit corrects it, and the tallies decide whether it counts as reliable. Doubts
// gather in failureFlags and do not stop the descent.
constexpr int32_t kFewestTrackedPoints = 16;
constexpr int32_t kLowestReliableScore = 3;
constexpr double kLowestReliableInlierShare = 0.2;
// Shifted up by kScoreShift, this is 2^29 and still fits in 32 bits.
constexpr int64_t kLargestScoreSum = 1 << 22;
// The mean score has 7 fractional bits: a sum of 100 over 20 points gives 12800 / 20 = 640, which
// is 5.
constexpr int kScoreShift = 7;

// An image of another size is taken to show the same view, and level 0 keeps its size.
LibraryStatus buildCurrentPyramid(Estimator* self, const kvr_swp_Image* image, const ShrunkFrame& shrunk) {
  if (image->width == self->frameWidth && image->height == self->frameHeight)
    return kvr_swp_MotionEstimator_buildFramePyramid(self, self->currentPyramid, image, shrunk);
  const PointInt32 size = {widthOf(self->region) / self->shrinkRatio, heightOf(self->region) / self->shrinkRatio};
  // Frame pixels to each of level 0's. With a frame width of 1280, a shrink ratio of 4 and an
  // image 640 wide, it is 640 * 32768 / 320 = 65536, or two. The widths alone set it, and it
  // serves for both axes.
  const int32_t step = saturateToInt32((int64_t{image->width} << kQ15Shift) / (self->frameWidth / self->shrinkRatio));
  const auto scaled = [](int64_t value, int64_t to, int64_t from) { return saturateToInt32(value * to / from); };
  RectInt32 region = self->region;
  region.left = scaled(region.left, image->width, self->frameWidth);
  region.top = scaled(region.top, image->height, self->frameHeight);
  // The far edges follow from level 0's size and the step, not from scaling the old edges, so that
  // the region reduced by the step keeps that size. In the example above, 320 pixels at a step of
  // two reach 640 past the left edge.
  region.right = saturateToInt32(region.left + (int64_t{size.x} * step >> kQ15Shift));
  region.bottom = saturateToInt32(region.top + (int64_t{size.y} * step >> kQ15Shift));
  return buildPyramidFromFrame(self, self->currentPyramid, image, region, step);
}

// Rewrites the motion in place for another level's size. The base pyramid supplies the sizes,
// which hold for the current one too, as the two are compared level by level.
LibraryStatus carry(Estimator* self, kvr_swp_Mvec8Real* estimate, int32_t fromLevel, int32_t toLevel) {
  const kvr_swp_Image& from = self->basePyramid[fromLevel];
  const kvr_swp_Image& to = self->basePyramid[toLevel];
  return kvr_swp_MotionEstimatorUtil_scaleMvec(estimate, estimate, from.width, from.height, fromLevel, to.width,
                                               to.height, toLevel, self->levelSolverType, self->viewAngle);
}

LibraryStatus searchCoarsestLevel(Estimator* self, kvr_swp_Mvec8Real* estimate) {
  const int32_t level = self->levelCount - 1;
  const kvr_swp_Image* current = &self->currentPyramid[level];
  if (!self->chainCoarseSearch) {
    return kvr_swp_MotionEstimator_coarseSearch(self, estimate, &self->basePyramid[level], current);
  }
  // When chained, the search compares with the previous frame's coarsest image, not the base's. It
  // starts from no motion and finds only the step since then, which is multiplied onto the
  // estimate.
  kvr_swp_Mvec8Real sinceLastFrame = kIdentityMotion;
  const LibraryStatus status =
      kvr_swp_MotionEstimator_coarseSearch(self, &sinceLastFrame, &self->keptCoarseImage, current);
  kvr_swp_Mvec8Real_mult(estimate, estimate, &sinceLastFrame);
  // Has to come after the search, which would otherwise compare the frame with itself. It runs
  // even if the search reports an error, so the next frame is measured against this one.
  return status | kvr_swp_Image_copy(&self->keptCoarseImage, current);
}

// The contrast variant takes a table where the other takes the executor.
LibraryStatus track(Estimator* self, kvr_swp_MotionEstimatorFPList* list, const kvr_swp_Image* image,
                    const kvr_swp_Mvec8Real* estimate, const TrackerParams& params) {
  return self->contrastMode
             ? kvr_swp_MotionEstimatorFPList_updatePos2(list, image, estimate, params, self->contrastTable)
             : kvr_swp_MotionEstimatorFPList_updatePos(list, image, estimate, params, self->executor);
}

// `levels` is for the method that takes in the lists that follow the fit's own.
LibraryStatus runFit(Estimator* self, const MotionFit& fit, const kvr_swp_Image* image, int32_t levels) {
  using enum MotionEstimatorFitMethod;
  switch (self->fitMethod) {
    case kQ15: return kvr_swp_MotionEstimator_fitQ15(fit);
    // The seed lives in the estimator and moves on with each draw, so levels and frames continue
    // one sequence and do not repeat the same samples.
    case kSampling: return kvr_swp_MotionEstimator_fitSampling(fit, &self->samplingSeed);
    case kRobust: return kvr_swp_MotionEstimator_fitRobust(fit, fit.list->hook, image->width, image->height);
    case kReal: return kvr_swp_MotionEstimator_fitReal(fit);
    case kMultiLevel: return kvr_swp_MotionEstimator_fitMultiLevel(fit, levels);
    default: return kvr_swp_MotionEstimator_fitInt(fit);
  }
}

struct Tally {
  int32_t considered;  // Predicted inside the frame.
  int32_t tracked;
  int32_t inliers;
  int64_t scoreSum;  // Of the tracked points.
};

// Taken twice per level: after tracking for the points and scores, and after the fit for the
// inliers it marked.
Tally tallyOf(const kvr_swp_MotionEstimatorFPList* list) {
  Tally tally = {};
  for (const TrackedPoint& point : pointsOf(list)) {
    tally.considered += point.tracked.x != kPointExcluded;
    tally.tracked += point.isTracked();
    tally.inliers += point.inlier;
    tally.scoreSum += point.isTracked() ? point.score : 0;
  }
  return tally;
}

// A divisor of zero counts as one, so an empty list gives a share of 0. For 30 of 40 in Q15 it
// gives 983040 / 40 = 24576, or 0.75.
int32_t quotient(int64_t dividend, int shift, int32_t divisor) {
  return saturateToInt32((dividend << shift) / std::max(divisor, 1));
}

LibraryStatus measureLevel(Estimator* self, kvr_swp_Mvec8Real* estimate, int32_t level) {
  kvr_swp_MotionEstimatorFPList* list = &self->levelTrackers[level];
  const kvr_swp_Image* image = &self->currentPyramid[level];
  // Set before tracking, as the robust fit also reads the hook from the list.
  list->hook = self->hook;
  LibraryStatus status = track(self, list, image, estimate, self->trackerParams);

  const Tally tally = tallyOf(list);
  MotionEstimatorLevelStatistics& statistics = self->levelStatistics[level];
  // The inlier share starts as the tracked share of the considered points. The fit's own count
  // replaces it below, unless the level has too few points to be fitted.
  statistics = {.trackedShare = quotient(tally.tracked, kQ15Shift, list->count),
                .inlierShare = quotient(tally.tracked, kQ15Shift, tally.considered),
                .meanScore = quotient(std::min(tally.scoreSum, kLargestScoreSum), kScoreShift, tally.tracked)};
  // Without a fit the estimate stays as it was carried here, and the next finer level goes on from
  // it.
  if (tally.tracked < kFewestTrackedPoints) {
    self->failureFlags |= kMotionUnreliable;
    return status;
  }

  const MotionFit fit = {&self->failureFlags, estimate, list, &self->levelSolvers[level]};
  status |= runFit(self, fit, image, self->levelCount - 1 - level);
  const int32_t inliers = tallyOf(list).inliers;
  statistics.inlierShare = quotient(inliers, kQ15Shift, tally.considered);
  // The first test is a mean score below 3, written without a division. With an inlierShareScale
  // of 1, the second asks for at least 40 inliers among 200 considered points.
  if (tally.scoreSum < kLowestReliableScore * tally.tracked ||
      static_cast<double>(inliers) / tally.considered < kLowestReliableInlierShare * self->inlierShareScale) {
    self->failureFlags |= kMotionUnreliable;
  }
  // The threshold is compared with the scaled mean, so a score of 5 is 640 here.
  if (statistics.meanScore < self->scoreThreshold) self->failureFlags |= kMotionLowTexture;
  return status;
}

LibraryStatus descendPyramid(Estimator* self, kvr_swp_Mvec8Real* estimate) {
  const int32_t coarsest = self->levelCount - 1;
  // The motion is kept in level 0's terms between frames, so it first has to go to the coarsest
  // level.
  LibraryStatus status = carry(self, estimate, 0, coarsest);
  self->predictedMotions[coarsest] = *estimate;
  // Modes above kSkip search for a shift, modes below it track and fit, and kSkip itself lets the
  // prediction through. The order of the enumerators therefore matters. After a search the level's
  // statistics stay at zero.
  if (self->coarseMode > MotionEstimatorCoarseMode::kSkip) status |= searchCoarsestLevel(self, estimate);
  if (self->coarseMode < MotionEstimatorCoarseMode::kSkip) status |= measureLevel(self, estimate, coarsest);
  self->fittedMotions[coarsest] = *estimate;

  // With a single level the loop does not run, and the coarsest level's motion is the result.
  for (int32_t level = coarsest - 1; level >= 0; --level) {
    status |= carry(self, estimate, level + 1, level);
    self->predictedMotions[level] = *estimate;
    status |= measureLevel(self, estimate, level);
    self->fittedMotions[level] = *estimate;
  }
  return status;
}

LibraryStatus refineAtFullResolution(Estimator* self, const kvr_swp_Image* image) {
  if (!hasLumaPlane(image->format)) return kErrorUnsupported;
  MotionEstimatorRefinement& refinement = self->fullResolution;
  kvr_swp_Mvec8Real* result = &refinement.result;
  const kvr_swp_Image& level0 = self->currentPyramid[0];
  // Starts from level 0's finished motion but writes to a result of its own, so the next frame's
  // prediction is untouched by this stage.
  LibraryStatus status = kvr_swp_MotionEstimatorUtil_scaleMvec(
      result, &self->currentMotion, level0.width, level0.height, kNoPyramidLevel, image->width, image->height,
      kNoPyramidLevel, refinement.solverType, self->viewAngle);
  status |= track(self, &refinement.tracker, image, result, refinement.trackerParams);
  status |= runFit(self, {&self->failureFlags, result, &refinement.tracker, &refinement.solver}, image, 1);
  // Must follow the fit, which overwrites the motion that the angles are derived from.
  kvr_swp_Mvec8Real_estimateRotationAngle(&result->angle[0], &result->angle[1], &result->angle[2], result, image->width,
                                          image->height, self->viewAngle);
  // Says that a result was made, not that it is good: a failed solve shows in failureFlags.
  refinement.resultValid = true;
  return status;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimator_addImage(Estimator* self, const kvr_swp_Image* image) {
  return kvr_swp_MotionEstimator_addShrunkImage(self, image, {});
}

LibraryStatus kvr_swp_MotionEstimator_addShrunkImage(Estimator* self, const kvr_swp_Image* image,
                                                     const ShrunkFrame& shrunk) {
  if (!self) return kErrorArgument;
  if (self->state != MotionEstimatorState::kBaseSet) return kErrorState;
  // Of a frame that cannot be read nothing is known, and the last motion stands.
  self->failureFlags = kMotionNotEstimated;
  std::fill_n(self->levelStatistics, self->levelCount, MotionEstimatorLevelStatistics{});
  // If the pyramid cannot be built this returns early, with the flag above still set and
  // currentMotion unchanged. A null image skips the step, and the current pyramid is used as it
  // stands.
  if (image) KVR_TRY(buildCurrentPyramid(self, image, shrunk));

  // The stages below only add flags, so they must start from none.
  self->failureFlags = 0;
  self->fullResolution.resultValid = false;
  if (self->resetPrediction) self->currentMotion = kIdentityMotion;
  const LibraryStatus status = descendPyramid(self, &self->currentMotion);
  // A null image has no full resolution to refine at, so the result stays invalid.
  return image && self->fullResolution.enabled ? status | refineAtFullResolution(self, image) : status;
}
