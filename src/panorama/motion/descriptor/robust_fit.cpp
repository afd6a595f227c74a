// Fits one motion to matches of which some are wrong.
#include "panorama/motion/descriptor/matching.h"
#include "panorama/motion/estimator_util.h"
#include "panorama/motion/luma_difference.h"
#include "panorama/solver/models/rotation_solver.h"

using namespace motion;

namespace {

using Match = MotionEstimator2Match;
using Feature = kvr_swp_FeatVector;

constexpr int32_t kFewestInliers = 4;
constexpr int32_t kDirectInlierRadius = 8;   // Pixels.
constexpr double kSubsetInlierShare = 0.05;  // Of the frame's longer side.

constexpr int32_t kFewestMatchesForSubsets = 8;
constexpr int kRounds = 100;
constexpr int32_t kMeanSubsetSize = 5;
constexpr int32_t kSmallestFullSubset = 4;
constexpr int32_t kByteValues = 256;

constexpr int32_t kScoredLevel = 1;
constexpr int32_t kScoredBlockShift = 3;
constexpr int64_t kPerfectAgreement = 1 << 30;

// One fit in progress. It works on the estimator's resultMvec.
struct Fit {
  kvr_swp_MotionEstimator2* estimator;
  std::span<Match> matches;
  kvr_swp_MILsm* solver;
};

// Gives the solver just the matches that choose() picks, and tells how many those were.
int32_t addMatches(const Fit& fit, auto choose) {
  kvr_swp_MILsm_clear(fit.solver);
  int32_t count = 0;
  forEachMatch(fit.estimator, fit.matches, [&](const Match& match, const Feature& base, const Feature& current) {
    if (!choose()) return;
    kvr_swp_MILsm_addF32(fit.solver, 0, base.x, base.y, 1, current.x, current.y, match.score);
    ++count;
  });
  return count;
}

// Starts from `motion` and replaces it. A solve that does not converge still gives a motion, for the inliers to judge.
LibraryStatus solveFrom(const Fit& fit, kvr_swp_Mvec8Real* motion) {
  kvr_swp_MILsm_setInitialMvecReal(fit.solver, motion, 1);
  KVR_TRY(kvr_swp_MILsm_solve(fit.solver));
  kvr_swp_MILsm_outputMvecReal(fit.solver, motion, 1);
  return kOk;
}

int32_t countInliers(const Fit& fit, const kvr_swp_Mvec8Real& motion, int64_t radius, auto onOutlier) {
  int32_t count = 0;
  forEachMatch(fit.estimator, fit.matches, [&](Match& match, const Feature& base, const Feature& current) {
    if (squaredLength(missOf(motion, base, current)) < square(radius)) {
      ++count;
    } else {
      onOutlier(match);
    }
  });
  return count;
}

void keepInliers(const Fit& fit, int32_t radius) {
  kvr_swp_MotionEstimator2* self = fit.estimator;
  self->inlierCount = countInliers(fit, self->resultMvec, radius, [](Match& match) { match.score = Match::kOutlier; });
  if (self->inlierCount < kFewestInliers) self->failureCode = kEstimator2TooFewInliers;
}

// Fits all matches, and then those that agree with the result.
LibraryStatus kvr_swp_MotionEstimator2_fitMotion(const Fit& fit) {
  const auto fitAll = [&] {
    addMatches(fit, [] { return true; });
    return solveFrom(fit, &fit.estimator->resultMvec);
  };
  KVR_TRY(fitAll());
  keepInliers(fit, kDirectInlierRadius);
  return fitAll();
}

// At least 1, which is also the score when the images cannot be compared.
int32_t photometricScore(const kvr_swp_MotionEstimator2* self, kvr_swp_Mvec8Real motion) {
  const kvr_swp_Image* base = &self->baseLevelImages[kScoredLevel];
  kvr_swp_MotionEstimatorUtil_similarTransform(&motion, &motion, nullptr, true,
                                               static_cast<double>(self->width) / base->width);
  LumaDifference difference;
  const LibraryStatus status = measureLumaDifference(&difference, base, &self->curLevelImages[kScoredLevel], &motion,
                                                     kScoredBlockShift, SampleWeights::k15Bits, self->env);
  if (failed(status) || difference.pixels == 0) return 1;
  return kPerfectAgreement / std::max<int64_t>(difference.squares / difference.pixels, 1);
}

int32_t drawByte(uint32_t& seed) {
  seed = nextSeed(seed);
  return (seed >> 16) % kByteValues;
}

// Gives the solver a random few of the matches. False when they are too few to solve for.
bool drawSubset(const Fit& fit, int32_t matchCount) {
  uint32_t& seed = fit.estimator->seed;
  const int32_t threshold = (matchCount - kMeanSubsetSize) * kByteValues / matchCount;
  const int32_t size = addMatches(fit, [&] { return drawByte(seed) > threshold; });
  kvr_swp_MILsm8R* rotation = kvr_swp_MILsm_getRotationSolver(fit.solver);
  if (!rotation) return size >= kSmallestFullSubset;

  // A rotation makes do with fewer when one of its angles is held, for this round only.
  std::array<bool, 3>& held = rotation->param[1].held;
  held = {};
  if (size > 0 && size < kSmallestFullSubset) held[drawByte(seed) % held.size()] = true;
  return size > 0;
}

// Keeps the motion of the best of many small subsets.
LibraryStatus fitSubsets(const Fit& fit) {
  kvr_swp_MotionEstimator2* self = fit.estimator;
  const int32_t matchCount = std::ranges::count_if(fit.matches, &Match::matched);
  if (matchCount < kFewestMatchesForSubsets) return kvr_swp_MotionEstimator2_fitMotion(fit);

  const int32_t radius = std::max(truncateToInt32(kSubsetInlierShare * std::max(self->width, self->height)), 1);
  int32_t bestScore = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (!drawSubset(fit, matchCount)) continue;
    kvr_swp_Mvec8Real motion = expectedMotion(self);
    KVR_TRY(solveFrom(fit, &motion));
    const int32_t score = self->baseLevelImages && self->curLevelImages
                              ? photometricScore(self, motion)
                              : countInliers(fit, motion, radius, [](Match&) {});
    if (score > bestScore) {
      bestScore = score;
      self->resultMvec = motion;
    }
  }
  keepInliers(fit, radius);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimator2_estimate(kvr_swp_MotionEstimator2* self, std::span<Match> matches) {
  self->inlierCount = -1;
  self->resultMvec = expectedMotion(self);
  Scoped<kvr_swp_MILsm> solver(self->env);
  KVR_TRY(kvr_swp_MILsm_init(&solver, self->solverType, 2));
  KVR_TRY(kvr_swp_MILsm_setCameraParam(&solver, self->width, self->height, self->viewAngle));

  const Fit fit = {self, matches, &solver};
  switch (self->fitMode) {
    case MotionEstimator2FitMode::kDirect: return kvr_swp_MotionEstimator2_fitMotion(fit);
    case MotionEstimator2FitMode::kRandomSubsets: return fitSubsets(fit);
  }
  return kErrorState;
}
