// What the rigid, similarity and homography models share: each image has a 3x3 matrix that maps it into image 0.
//
// With a correspondence's two points mapped to P and Q, its residual is (P1 Q3 - Q1 P3, P2 Q3 - Q2 P3): the plain
// difference when the matrices are affine. That is linear in each point, so the products of the points' quadratic
// monomials are all that has to be summed. It is linear in each matrix too, so a model only has to give its matrix and
// the derivatives of that.
#pragma once

#include <optional>

#include "panorama/solver/models/model.h"

namespace solver {

inline constexpr int kMaxPlaneParameters = 8;

// The weighted sums of (x^2, xy, x, y^2, y, 1) in the lower image times the same in the higher one.
using PlaneMoments = std::array<std::array<double, 6>, 6>;

template <class Image>
using PlaneModel = Model<Image, PlaneMoments>;

// An image's matrix, and its derivative by each parameter.
struct PlanePose {
  Matrix3 matrix = kIdentityMatrix;
  std::array<Matrix3, kMaxPlaneParameters> slope{};
  int32_t parameters = 0;
  int32_t firstUnknown = 0;
};

// How one pair of images fits at the current parameters.
struct PairFit {
  double cost;  // The weighted sum of squared residuals.
  int32_t count;
  std::array<int32_t, 2 * kMaxPlaneParameters> unknown;  // Those of both images, rising.
  std::array<double, 2 * kMaxPlaneParameters> gradient;  // Of half the cost.
};

void accumMoments(PlaneMoments& moments, const Correspondence<double>& correspondence);
// Adds the pair's Gauss-Newton terms to the equations.
PairFit accumPair(NormalEquations& equations, const PlaneMoments& moments, const PlanePose& low, const PlanePose& high);

// The inverse scaled so that m[8] is one, unless the upper left 2x2 determinant is smaller than `smallest`.
std::optional<Matrix3> invertPlane(const Matrix3& matrix, double smallest);

template <class Image>
void accumulate(PlaneModel<Image>* self, const Correspondence<double>& correspondence) {
  accumMoments(self->blockOf(correspondence.low.image, correspondence.high.image), correspondence);
}

// Adds the terms of every pair that has correspondences, each by addPair, which is called like accumPair.
template <class Record>
void accumPairs(const Record* self, NormalEquations& equations, auto poseOf, auto addPair) {
  const auto placedPose = [&](int32_t image) {
    if (image == 0) return PlanePose{};
    PlanePose pose = poseOf(self->param[image].value);
    pose.parameters = Record::kParameters;
    pose.firstUnknown = Record::firstUnknownOf(image);
    return pose;
  };
  for (int32_t high = 1; high < self->imageNum; ++high) {
    const PlanePose highPose = placedPose(high);
    for (int32_t low = 0; low < high; ++low) {
      const PlaneMoments& moments = self->blockOf(low, high);
      if (moments != PlaneMoments{}) addPair(equations, moments, placedPose(low), highPose);
    }
  }
}

// Solves filled equations under a model's rule for pivots.
using SolveEquations = MILsmFailureCode(NormalEquations&);

// Iterates from the current parameters.
template <class Record>
LibraryStatus solveIteratively(Record* self, auto poseOf, auto addPair, SolveEquations* solve) {
  constexpr double kSettledStep = 1e-8;
  const auto findStep = [&](NormalEquations& equations) {
    accumPairs(self, equations, poseOf, addPair);
    return solve(equations);
  };
  return iterate(self, findStep, [](double step, double) { return magnitude(step) < kSettledStep; });
}

// Where the residuals are linear in the parameters, one step from zero is the solution. A failure changes nothing.
template <class Record>
LibraryStatus solveDirectly(Record* self, auto poseOf, SolveEquations* solve) {
  return stepOnce(self, [&](NormalEquations& equations) {
    const auto poseAtZero = [&](const auto&) { return poseOf({}); };
    accumPairs(self, equations, poseAtZero, accumPair);
    const MILsmFailureCode code = solve(equations);
    if (code == MILsmFailureCode::kSolved) {
      for (auto& image : self->images().subspan(1)) image.value = {};
    }
    return code;
  });
}

}  // namespace solver
