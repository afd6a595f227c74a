// Part of the MotionEstimator (panorama/motion/estimator.h): a stage of panorama/motion/frame_step.h.
// Fits a motion model to tracked points. Image 0 of the solver is the base and image 1 the frame.
#include <optional>

#include "panorama/motion/frame_step.h"

using namespace motion;

namespace {

// Turns tracked points into a motion by way of the solver, with several methods that differ in
// precision, in weights and in how they treat outliers. The estimate in a MotionFit is the
// starting value on entry and receives the result. The one-pass methods go through a Fitter, which
// opens a Pass, offers it the tracked points and solves. The robust and multi-level methods solve
// twice, the second time with only the points that agree with the first solution. The sampling
// method opens a Pass in each of its rounds and keeps the candidate with the most support.
constexpr int32_t kHeaviestScore = 127;
// The heaviest score comes to 127 * 256 = 32512, just short of the 32768 that stands for one.
constexpr int32_t kWeightPerScore = 256;  // Q15.

// Squared residuals, in which a square pixel is 1024. An inlier's is below the limit.
constexpr int64_t kSquarePixel = square(kSubpixels);
// An error of 20 by 24 subpixels gives 400 + 576 = 976 and passes; one of 24 by 24 gives 1152 and
// does not.
constexpr int64_t kSamplingLimit = kSquarePixel;
constexpr int64_t kMultiLevelLimit = 2 * kSquarePixel;
constexpr int64_t kRobustLimit = 3 * kSquarePixel;
// About 2.4 pixels, against 1.7 without a lens.
constexpr int64_t kRobustLimitWithLens = 6 * kSquarePixel;

constexpr int32_t kSamplingRounds = 256;
constexpr int32_t kSampleSize = 16;
constexpr int32_t kMaxDrawsPerRound = 1024;  // The generator can fall into a cycle that meets no tracked point.

constexpr int32_t kUpdatesBeforeStability = 2;
constexpr int32_t kSteadiestWeight = 256;

// Widens before the shift, so a large coordinate saturates where it would overflow: 70000 shifted
// by 15 is 2293760000, beyond an int32_t.
constexpr PointInt32 scaledUp(PointInt32 point, int shift) {
  return {saturateToInt32(int64_t{point.x} << shift), saturateToInt32(int64_t{point.y} << shift)};
}

// One solve: starts empty, takes correspondences, and gathers the statuses of the solver's calls.
class Pass {
 public:
  // Successive passes of a fit use the same solver, so each must clear it before it adds points.
  // The status is the caller's and only gathers errors: a call that fails does not stop the ones
  // after it.
  Pass(const MotionFit& fit, LibraryStatus* status) : solver_(fit.solver), status_(*status) {
    status_ |= kvr_swp_MILsm_clear(solver_);
  }

  void addWhole(const TrackedPoint& point) {
    const PointInt32 tracked = pixelOf(point.tracked);
    status_ |= kvr_swp_MILsm_add(solver_, 0, point.base.x, point.base.y, 1, tracked.x, tracked.y, 1);
  }

  // A score of 40 weighs 40 * 256 = 10240, or 0.3125. By default a negative score keeps its sign
  // and becomes a negative weight; a caller that wants none passes a `lightestScore` of 0.
  void addQ15(PointInt32 base, PointInt32 tracked, int32_t score, int32_t lightestScore = -kHeaviestScore) {
    const int32_t weight = std::clamp(score, lightestScore, kHeaviestScore) * kWeightPerScore;
    status_ |= kvr_swp_MILsm_addF32(solver_, 0, base.x, base.y, 1, tracked.x, tracked.y, weight);
  }

  // The tracked position is rounded down to 1/32 pixel.
  void addReal(const TrackedPoint& point, double weight, double scale = 1) {
    const PointInt32 subpixels = {point.tracked.x >> kQ15ToSubpixelShift, point.tracked.y >> kQ15ToSubpixelShift};
    // `scale` applies to both ends, which brings points of a smaller image to the pixels of a
    // larger one. A tracked x of 100000 in Q15 becomes 97 subpixels, which is 3.03125 pixels, or
    // 6.0625 at a scale of 2.
    const PointReal base = toReal(point.base) * scale, tracked = toReal(subpixels) * (scale / kSubpixels);
    status_ |= kvr_swp_MILsm_addReal(solver_, 0, 1, base.x, base.y, tracked.x, tracked.y, weight);
  }

  // `result` takes the solver's output even when that is no solution, and may be `start`.
  bool solve(const kvr_swp_Mvec8Real& start, kvr_swp_Mvec8Real* result) {
    // Stands for failure until the solver reports a code.
    auto code = MILsmFailureCode::kNeverSolved;
    status_ |= kvr_swp_MILsm_setInitialMvecReal(solver_, &start, 1);
    status_ |= kvr_swp_MILsm_solve(solver_);
    // Written only once the solve is over, which is why `result` and `start` can be one object.
    status_ |= kvr_swp_MILsm_outputMvecReal(solver_, result, 1);
    status_ |= kvr_swp_MILsm_getFailureCode(solver_, &code);
    return code == MILsmFailureCode::kSolved;
  }

 private:
  kvr_swp_MILsm* solver_;
  LibraryStatus& status_;
};

// The skeleton of a fit. `offer(pass, point, level)` sees each tracked point of `levels` lists, and adds those it
// wants.
struct Fitter {
  const MotionFit& fit;
  int32_t levels = 1;
  LibraryStatus status = kOk;

  // `offer` gets the points by mutable reference, so that it can mark inliers as it goes. A failed
  // solve raises the flag, yet `result` has been overwritten by then; a caller that must keep its
  // old motion passes another object.
  template <class Offer>
  bool solve(const kvr_swp_Mvec8Real& start, kvr_swp_Mvec8Real* result, Offer offer) {
    Pass pass(fit, &status);
    for (int32_t level = 0; level < levels; ++level) {
      for (TrackedPoint& point : pointsOf(fit.list + level)) {
        if (point.isTracked()) offer(pass, point, level);
      }
    }
    const bool solved = pass.solve(start, result);
    if (!solved) *fit.flags |= kMotionSolverFailed;
    return solved;
  }
};

template <class Offer>
LibraryStatus fitInOnePass(const MotionFit& fit, Offer offer) {
  Fitter fitter = {fit};
  // The estimate is both start and result, so after a failed solve it holds the solver's output
  // and no longer the prediction.
  fitter.solve(*fit.estimate, fit.estimate, [&](Pass& pass, TrackedPoint& point, int32_t) { offer(pass, point); });
  return fitter.status;
}

void drawSample(Pass& pass, std::span<const TrackedPoint> points, uint32_t& seed) {
  // An empty list wants nothing, so the loop ends before the modulo by its size.
  size_t wanted = std::min<size_t>(points.size(), kSampleSize);
  for (int32_t draw = 0; wanted > 0 && draw < kMaxDrawsPerRound; ++draw) {
    // Drawn with replacement: a point can come up twice and then counts twice. Untracked points
    // use up a draw, so a sparse list may yield fewer than the wanted number.
    const TrackedPoint& point = points[seed % points.size()];
    seed = nextSeed(seed);
    if (!point.isTracked()) continue;
    pass.addReal(point, 1);
    --wanted;
  }
}

int64_t countSupporters(std::span<const TrackedPoint> points, const kvr_swp_Mvec8Real& candidate) {
  return std::ranges::count_if(points, [&](const TrackedPoint& point) {
    // The candidate's position is a whole pixel and is raised to Q15 to be compared with the
    // tracked one.
    const PointInt32 expected = solver::mappedPixel(candidate, point.base);
    return point.isTracked() && squaredResidual(point.tracked, scaledUp(expected, kQ15Shift)) < kSamplingLimit;
  });
}

struct Correspondence {
  PointInt32 base, tracked;  // Q15.
};

// Nothing when the lens takes either end too near the image's edge.
std::optional<Correspondence> correspondenceOf(const TrackedPoint& point, const Lens& lens, PointInt32 size) {
  if (!lens) return Correspondence{q15Of(point.base), point.tracked};
  const PointInt32 base = truncateToQ15(lens.forward(toReal(point.base)));
  // The lens gets the tracked position as a whole pixel, without its fraction. Both ends then lie
  // in the lens's coordinates, so a motion fitted to them holds there.
  const PointInt32 tracked = truncateToQ15(lens.forward(toReal(pixelOf(point.tracked))));
  if (!isTrackable(base, size.x, size.y) || !isTrackable(tracked, size.x, size.y)) return std::nullopt;
  return Correspondence{base, tracked};
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimator_fitInt(const MotionFit& fit) {
  return fitInOnePass(fit, [](Pass& pass, const TrackedPoint& point) { pass.addWhole(point); });
}

LibraryStatus kvr_swp_MotionEstimator_fitQ15(const MotionFit& fit) {
  return fitInOnePass(fit, [](Pass& pass, TrackedPoint& point) {
    // The floor of 0 takes the influence from points with negative scores, though they are marked
    // as inliers like the other tracked points.
    pass.addQ15(q15Of(point.base), point.tracked, point.score, 0);
    point.inlier = true;
  });
}

LibraryStatus kvr_swp_MotionEstimator_fitReal(const MotionFit& fit) {
  const bool knowsStability = fit.list->stabilityUpdates > kUpdatesBeforeStability;
  return fitInOnePass(fit, [=](Pass& pass, const TrackedPoint& point) {
    // A residual sum of 300 over 3 counts gives a mean of 100 and a weight of 156; from a mean of
    // 255 up the weight stays at 1. Until the list has had more than two stability updates, its
    // points weigh the same.
    const int32_t meanResidual = point.residualSum / std::max(point.residualCount, 1);
    pass.addReal(point, knowsStability ? std::max(kSteadiestWeight - meanResidual, 1) : 1);
  });
}

LibraryStatus motion::fitInliers(const MotionFit& fit) {
  return fitInOnePass(fit, [](Pass& pass, const TrackedPoint& point) {
    // Relies on marks left by an earlier fit or by the caller, and changes none.
    if (point.inlier) pass.addQ15(q15Of(point.base), point.tracked, point.score);
  });
}

LibraryStatus kvr_swp_MotionEstimator_fitSampling(const MotionFit& fit, uint32_t* seed) {
  // Kept apart because the estimate is overwritten by the best candidate so far, while each round
  // has to start from the same prediction.
  const kvr_swp_Mvec8Real prediction = *fit.estimate;
  LibraryStatus status = kErrorUnsupported;
  int64_t mostSupporters = 0;
  for (int32_t round = 0; round < kSamplingRounds; ++round) {
    Pass pass(fit, &status);
    drawSample(pass, pointsOf(fit.list), *seed);
    kvr_swp_Mvec8Real candidate = prediction;
    // A round without a solution is passed over and raises no flag.
    if (!pass.solve(prediction, &candidate)) continue;
    // Being strict, the comparison keeps the earliest of equally supported candidates and turns
    // down one with no support.
    if (const int64_t supporters = countSupporters(pointsOf(fit.list), candidate); supporters > mostSupporters) {
      mostSupporters = supporters;
      *fit.estimate = candidate;
    }
  }
  // No candidate was taken, so the estimate still holds the prediction.
  if (mostSupporters == 0) *fit.flags |= kMotionSolverFailed;
  return status;
}

LibraryStatus kvr_swp_MotionEstimator_fitRobust(const MotionFit& fit, const PointMappingHook& hook, int32_t width,
                                                int32_t height) {
  const Lens lens(hook, width, height);
  const int64_t limit = lens ? kRobustLimitWithLens : kRobustLimit;
  kvr_swp_Mvec8Real firstFit = *fit.estimate;
  const auto offerAll = [&](Pass& pass, const TrackedPoint& point, int32_t) {
    if (const auto pair = correspondenceOf(point, lens, {width, height})) {
      pass.addQ15(pair->base, pair->tracked, point.score);
    }
  };
  const auto offerInliers = [&](Pass& pass, TrackedPoint& point, int32_t) {
    const auto pair = correspondenceOf(point, lens, {width, height});
    // Sets the mark either way, so one from before cannot survive on a tracked point. Without a
    // pair the test stops at false, and the pair is read below only for an inlier.
    point.inlier = pair && squaredResidual(pair->tracked, solver::mappedQ15(firstFit, pair->base)) < limit;
    if (point.inlier) pass.addQ15(pair->base, pair->tracked, point.score);
  };
  Fitter fitter = {fit};
  // The first solution goes to `firstFit`, so if that solve fails the estimate and the marks stay
  // as they were.
  if (fitter.solve(*fit.estimate, &firstFit, offerAll)) fitter.solve(firstFit, fit.estimate, offerInliers);
  return fitter.status;
}

LibraryStatus kvr_swp_MotionEstimator_fitMultiLevel(const MotionFit& fit, int32_t levels) {
  kvr_swp_Mvec8Real firstFit = *fit.estimate;
  const auto offerAll = [](Pass& pass, const TrackedPoint& point, int32_t level) {
    // Each list's image is half the size of the one before, so a base of (10, 5) in list 2 enters
    // as (40, 20), in the pixels of list 0. The score is the weight as it is, unclamped.
    pass.addReal(point, point.score, 1 << level);
  };
  const auto offerInliers = [&](Pass& pass, TrackedPoint& point, int32_t level) {
    const PointInt32 expected = solver::mappedQ15(firstFit, scaledUp(point.base, level + kQ15Shift));
    // Measured in the pixels of list 0, which makes the limit stricter for coarser lists: 1.41
    // pixels there are 0.71 of list 1's own. A point that is turned down keeps the mark it had.
    if (squaredResidual(scaledUp(point.tracked, level), expected) >= kMultiLevelLimit) return;
    offerAll(pass, point, level);
    point.inlier = true;
  };
  Fitter fitter = {fit, levels};
  if (fitter.solve(*fit.estimate, &firstFit, offerAll)) fitter.solve(*fit.estimate, fit.estimate, offerInliers);
  return fitter.status;
}
