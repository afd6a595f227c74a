/*
 * Fits rigid and similarity motions, whose parameters map each image's points into the reference.
 * Both solvers turn an image's parameters into a pose, which is a matrix with its derivative by
 * each parameter, and hand that to the shared solving templates. The rigid fit iterates, because
 * its angle enters through sine and cosine; the similarity is linear in its parameters and is
 * solved directly. Output inverts the fitted matrix, since callers expect motions from the
 * reference into the image.
 */
#include "panorama/solver/models/affine_solvers.h"

#include "core/kvr_swp_raw_double.h"

using namespace solver;

namespace {

constexpr double kSmallestAreaScale = 1e-8;

constexpr Matrix3 kShiftX = {0, 0, 1, 0, 0, 0, 0, 0, 0};
constexpr Matrix3 kShiftY = {0, 0, 0, 0, 0, 1, 0, 0, 0};

constexpr Matrix3 linearPart(double a, double b) { return {a, -b, 0, b, a, 0, 0, 0, 0}; }
constexpr Matrix3 similarity(double a, double b, double x, double y) { return {a, -b, x, b, a, y, 0, 0, 1}; }

// At angle zero the first slope is {0, -1, 0, 1, 0, 0, 0, 0, 0}: a small turn moves (x, y) by the
// angle times (-y, x).
PlanePose rigidPose(const std::array<double, 3>& value) {
  const double cosine = kvr_swp_RawDouble_cos(value[0]);
  const double sine = kvr_swp_RawDouble_sin(value[0]);
  return {similarity(cosine, sine, value[1], value[2]), {linearPart(-sine, cosine), kShiftX, kShiftY}};
}

PlanePose similarityPose(const std::array<double, 4>& value) {
  return {similarity(value[0], value[1], value[2], value[3]), {linearPart(1, 0), linearPart(0, 1), kShiftX, kShiftY}};
}

MILsmFailureCode solveAffine(NormalEquations& equations) { return equations.solve(kLenientPivots); }

LibraryStatus outputInverse(const auto* self, kvr_swp_Mvec8Real* out, int32_t image, auto poseOf) {
  KVR_TRY(checkImage(self, image));
  if (!out) return kErrorArgument;
  const std::optional<Matrix3> inverse = invertPlane(poseOf(self->param[image].value).matrix, kSmallestAreaScale);
  if (!inverse) return kErrorGeneral;
  out->m = *inverse;
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_MILsm3R_solve(kvr_swp_MILsm3R* self) {
  KVR_TRY(checkImage(self));
  std::ranges::fill(self->images(), RigidImage{});
  return solveIteratively(self, rigidPose, accumPair, solveAffine);
}

LibraryStatus kvr_swp_MILsm3R_outputMvec8Real(const kvr_swp_MILsm3R* self, kvr_swp_Mvec8Real* out, int32_t image) {
  return outputInverse(self, out, image, rigidPose);
}

LibraryStatus kvr_swp_MILsm4_solve(kvr_swp_MILsm4* self) {
  KVR_TRY(checkImage(self));
  return solveDirectly(self, similarityPose, solveAffine);
}

LibraryStatus kvr_swp_MILsm4_outputMvec8Real(const kvr_swp_MILsm4* self, kvr_swp_Mvec8Real* out, int32_t image) {
  return outputInverse(self, out, image, similarityPose);
}
