/*
 * Fits homographies by least squares, either freely or with each image pulled towards a target.
 * Parameters map an image into the reference, so starts are inverted when they are set and results
 * when they are read. The free solver handles two images directly and iterates for more; the
 * restrained one iterates in both cases, adding its own terms to those of the free fit. Both share
 * the same record, so a start also sets the target that the restrained solve uses.
 */
#include "panorama/solver/models/homography_solvers.h"

#include <functional>

using namespace solver;

namespace {

constexpr double kSmallestPivot = 1e-8;

Matrix3 matrixOf(const HomographyParameters& h) { return {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1}; }

PlanePose homographyPose(const HomographyParameters& value) {
  PlanePose pose = {matrixOf(value)};
  // Each parameter is itself a matrix coefficient, so its derivative is a single one in that place
  // and zeros elsewhere.
  for (size_t p = 0; p < value.size(); ++p) pose.slope[p][p] = 1;
  return pose;
}

// Leaves `out` as it is when there is no inverse.
void kvr_swp_MILsm8_invParam(HomographyParameters& out, const Matrix3& in) {
  const std::optional<Matrix3> inverse = invertPlane(scaled(in, 1 / in[8]), kVanishing);
  // A zero in[8] makes the scaling produce infinities or NaNs; the finiteness test keeps such
  // values out of the parameters.
  if (inverse && std::ranges::all_of(*inverse, isFinite)) std::copy_n(inverse->begin(), out.size(), out.begin());
}

LibraryStatus checkMovingImage(const kvr_swp_MILsm8* self, int32_t image) {
  KVR_TRY(checkImage(self, image));
  return image == 0 ? kErrorArgument : kOk;
}

constexpr auto kvr_swp_MILsm8_accumPair = accumPair;

// Cholesky's method without its square roots: the pivots must be positive.
bool kvr_swp_MILsm8_choleskyDecomp(NormalEquations& equations) { return equations.factorize({kSmallestPivot, false}); }
MILsmFailureCode kvr_swp_MILsm8_choleskySolve(NormalEquations& equations) { return equations.substitute(); }

// Plain least-squares equations have no negative pivots, so a tiny one means the points do not fix
// the motion. Four is the least that can, as each point gives two equations for eight unknowns.
// Substitution needs the finished factors, hence the early return.
MILsmFailureCode solveDefinite(NormalEquations& equations) {
  if (!kvr_swp_MILsm8_choleskyDecomp(equations)) return MILsmFailureCode::kSmallPivot;
  return kvr_swp_MILsm8_choleskySolve(equations);
}

// The restraint's terms can make the matrix indefinite.
MILsmFailureCode solveIndefinite(NormalEquations& equations) { return equations.solve({kSmallestPivot, true}); }

// A pair costs R e^E, where R is half its squared residuals and E sums ((value - target) / spread)^2 over its images.
// This adds the Gauss-Newton terms of R and the Newton terms of E, with the common factor e^E divided out.
void kvr_swp_MILsm8St_accumPair(const kvr_swp_MILsm8St* self, NormalEquations& equations, const PlaneMoments& moments,
                                const PlanePose& low, const PlanePose& high) {
  const PairFit fit = kvr_swp_MILsm8_accumPair(equations, moments, low, high);
  const double halfCost = fit.cost / 2;
  decltype(fit.gradient) pull;  // The gradient of E.
  for (int32_t p = 0; p < fit.count; ++p) {
    const int32_t unknown = fit.unknown[p];
    // Unknowns skip the reference: unknown 11 is parameter 3 of image 2.
    const HomographyImage& image = self->param[1 + unknown / kvr_swp_MILsm8St::kParameters];
    const int32_t parameter = unknown % kvr_swp_MILsm8St::kParameters;
    // This is the second derivative of E. A spread of 0.001 gives 2,000,000, while 1e10 gives
    // 2e-20, which is as good as free.
    const double stiffness = 2 / square(image.spread[parameter]);
    pull[p] = stiffness * (image.value[parameter] - image.target[parameter]);

    // The side holds the negative gradient, so R times the gradient of E is subtracted. A pair
    // that fits exactly has R = 0 and exerts no pull.
    equations.side(unknown) -= halfCost * pull[p];
    equations.at(unknown, unknown) += halfCost * stiffness;
    for (int32_t q = 0; q <= p; ++q) {
      // These are the cross terms of the second derivative of R e^E; the products of R's and E's
      // gradients can be negative, which is why the solve must accept negative pivots.
      equations.at(fit.unknown[q], unknown) +=
          pull[p] * fit.gradient[q] + fit.gradient[p] * pull[q] + halfCost * pull[p] * pull[q];
    }
  }
}

}  // namespace

LibraryStatus kvr_swp_MILsm8_solve(kvr_swp_MILsm8* self) {
  KVR_TRY(checkImage(self));
  return self->imageNum == 2 ? solveDirectly(self, homographyPose, solveDefinite)
                             : solveIteratively(self, homographyPose, kvr_swp_MILsm8_accumPair, solveDefinite);
}

LibraryStatus kvr_swp_MILsm8_outputMvecReal(const kvr_swp_MILsm8* self, kvr_swp_Mvec8Real* out, int32_t image) {
  KVR_TRY(checkImage(self, image));
  if (!out) return kErrorArgument;
  HomographyParameters inverse = kIdentityParameters;
  kvr_swp_MILsm8_invParam(inverse, matrixOf(self->param[image].value));
  *out = {matrixOf(inverse), {}};
  return kOk;
}

LibraryStatus kvr_swp_MILsm8_setInitialMvec(kvr_swp_MILsm8* self, const kvr_swp_Mvec8F32* motion, int32_t image) {
  const kvr_swp_Mvec8Real real = toReal(*motion);
  return kvr_swp_MILsm8_setInitialMvecReal(self, &real, image);
}

LibraryStatus kvr_swp_MILsm8_setInitialMvecReal(kvr_swp_MILsm8* self, const kvr_swp_Mvec8Real* motion, int32_t image) {
  KVR_TRY(checkMovingImage(self, image));
  HomographyImage& started = self->param[image];
  kvr_swp_MILsm8_invParam(started.value, motion->m);
  // The start becomes the centre of the restraint too. If the motion had no inverse, the target
  // moves to the parameters already there.
  started.target = started.value;
  return kOk;
}

LibraryStatus kvr_swp_MILsm8St_solve(kvr_swp_MILsm8St* self) {
  KVR_TRY(checkImage(self));
  // A repeated solve goes on from the last result, but the pull is still towards the target.
  return solveIteratively(self, homographyPose, std::bind_front(kvr_swp_MILsm8St_accumPair, self), solveIndefinite);
}

LibraryStatus kvr_swp_MILsm8St_setRestraint(kvr_swp_MILsm8St* self, std::span<const double, 8> spread, int32_t image) {
  KVR_TRY(checkMovingImage(self, image));
  // The spreads are divided by, so none may be zero; a smaller one holds its parameter more
  // tightly.
  std::ranges::copy(spread, self->param[image].spread.begin());
  return kOk;
}
