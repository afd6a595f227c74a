// The steps by which the descriptor-based estimator gets from two feature sets to a motion.
#pragma once

#include "core/numeric.h"
#include "core/point.h"
#include "panorama/motion/descriptor/estimator2.h"

// What became of one feature of the base set.
struct MotionEstimator2Match {
  static constexpr int32_t kUnmatched = -1;
  static constexpr int32_t kOddDisplacement = -2;
  static constexpr int32_t kOutlier = -4;

  bool matched() const { return score >= 0; }

  int32_t index;  // Of the nearest current feature; -1 without a candidate.
  int32_t score;  // The confidence in Q15, which is also the weight in the fit, or one of the reasons above.
};

// Gives each feature of `base` its nearest in `current`, if that is clearly the nearest and the choice is mutual.
LibraryStatus kvr_swp_MotionEstimator2_matchFeats(const kvr_swp_MotionEstimator2* self,
                                                  std::span<const kvr_swp_FeatVector> base,
                                                  std::span<const kvr_swp_FeatVector> current,
                                                  std::span<MotionEstimator2Match> matches);

// Fits resultMvec to the matches of the estimator's two sets, and marks the outliers. kErrorState for an unknown mode.
LibraryStatus kvr_swp_MotionEstimator2_estimate(kvr_swp_MotionEstimator2* self,
                                                std::span<MotionEstimator2Match> matches);

namespace motion {

// Matches the estimator's two sets as its flags say. There is one entry for each base feature.
LibraryStatus matchSets(const kvr_swp_MotionEstimator2* self, std::span<MotionEstimator2Match> matches);

// The initial motion if one was given, otherwise the identity.
inline const kvr_swp_Mvec8Real& expectedMotion(const kvr_swp_MotionEstimator2* self) {
  return self->flags & kEstimator2HasInitialMvec ? self->initialMvec : kIdentityMotion;
}

// Q15 pixels.
constexpr PointInt32 positionOf(const kvr_swp_FeatVector& feature) { return {feature.x, feature.y}; }

// From one Q15 position to another, in whole pixels rounded down.
constexpr Point<int64_t> pixelOffset(PointInt32 from, PointInt32 to) {
  return {(int64_t{to.x} - from.x) >> kQ15Shift, (int64_t{to.y} - from.y) >> kQ15Shift};
}

// Calls visit(match, base feature, current feature) for each entry that is matched.
void forEachMatch(const kvr_swp_MotionEstimator2* self, std::span<MotionEstimator2Match> matches, auto visit) {
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].matched()) visit(matches[i], self->baseFeats[i], self->curFeats[matches[i].index]);
  }
}

// By how many pixels a motion misses a match.
inline Point<int64_t> missOf(const kvr_swp_Mvec8Real& motion, const kvr_swp_FeatVector& base,
                             const kvr_swp_FeatVector& current) {
  return pixelOffset(positionOf(current), solver::mappedQ15(motion, positionOf(base)));
}

}  // namespace motion
