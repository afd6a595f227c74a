/*
 * Finds each image's rotation by least-squares steps that rebuild the equations from the current
 * angles and the accumulated ray moments. Stored angles have the opposite sign to those of the
 * motions passed in and out. Image 0 has no angles to solve for: its initial motion becomes the
 * reference, which has to be set after a clear but before the points and the other images' initial
 * motions that depend on it.
 */
#include "panorama/solver/models/rotation_solver.h"

#include "core/kvr_swp_raw_double.h"

using namespace solver;

namespace {

struct RealArithmetic {
  using Number = double;
  static constexpr double kOne = 1;
  // The rotation is pan times tilt times roll, so roll acts on a ray first.
  static constexpr std::array kOrder = {kPan, kTilt, kRoll};

  static std::pair<double, double> sincos(double angle) {
    return {kvr_swp_RawDouble_sin(angle), kvr_swp_RawDouble_cos(angle)};
  }
  static double multiply(double a, double b) { return a * b; }
  static double term(double a, double b) { return a * b; }
};

MILsmFailureCode solveForFreeAngles(const kvr_swp_MILsm8R* self, NormalEquations& equations) {
  // Two images leave exactly the three unknowns that solveByAdjugate reads. A held angle needs the
  // general path, where its row can be replaced.
  if (self->imageNum == 2 && self->param[1].held == std::array<bool, 3>{}) return equations.solveByAdjugate();
  for (int32_t unknown = 0; unknown < equations.size(); ++unknown) {
    // Just enough to pass as a pivot, so that an image without correspondences does not fail the others.
    equations.at(unknown, unknown) += kLenientPivots.smallest;
    // Each image after the reference has three unknowns in a row: unknown 4 is held[1], the tilt,
    // of image 2.
    if (self->param[1 + unknown / 3].held[unknown % 3]) equations.hold(unknown);
  }
  return equations.solve(kLenientPivots);
}

}  // namespace

void solver::accumulate(kvr_swp_MILsm8R* self, const Correspondence<double>& correspondence) {
  // The identity would change no bit of a ray: its components are finite, and none is -0.
  accumUnitRays(self, correspondence, self->absoluteOrientation ? &self->referenceRotation : nullptr);
}

LibraryStatus kvr_swp_MILsm8R_init(kvr_swp_MILsm8R* self, int32_t imageNum) {
  KVR_TRY(init(self, imageNum));
  return kvr_swp_MILsm8R_clear(self);
}

LibraryStatus kvr_swp_MILsm8R_clear(kvr_swp_MILsm8R* self) {
  // Hold flags survive this, but the reference motion does not and has to be set again.
  KVR_TRY(clearRotations(self));
  self->referenceMotion = kIdentityMotion;
  self->referenceRotation = kIdentityMatrix;
  return kOk;
}

// The destination keeps its own absoluteOrientation and convergenceThreshold, and its reference
// changes only once the rest was copied.
LibraryStatus kvr_swp_MILsm8R_copy(kvr_swp_MILsm8R* self, const kvr_swp_MILsm8R* source) {
  KVR_TRY(copyRotations(self, source));
  self->referenceMotion = source->referenceMotion;
  self->referenceRotation = source->referenceRotation;
  return kOk;
}

LibraryStatus kvr_swp_MILsm8R_solve(kvr_swp_MILsm8R* self) {
  KVR_TRY(checkImage(self));
  // Allocated once and refilled by every step.
  const kvr_swp_Scratch<RotationPose<RealArithmetic>> poses(self->env, self->imageNum);
  if (!poses) return failForMemory(self);
  const auto findStep = [&](NormalEquations& equations) {
    accumRotations(self, equations, poses);
    return solveForFreeAngles(self, equations);
  };
  return iterate(self, findStep, [self](double step, double angle) {
    // The step is measured relative to angles above one radian and absolutely below: a step of
    // 0.001 counts as 0.0005 at angle 2, but as 0.001 at angle 0.5.
    return magnitude(step) / std::max(angle, 1.0) < self->convergenceThreshold;
  });
}

LibraryStatus kvr_swp_MILsm8R_outputMvecReal(const kvr_swp_MILsm8R* self, kvr_swp_Mvec8Real* out, int32_t image) {
  KVR_TRY(checkImage(self, image));
  KVR_TRY(kvr_swp_Mvec8Real_setIdentity(out));
  if (image == 0) return kOk;
  out->angle = scaled(self->param[image].value, -1);
  // Only the matrix is taken, because motionOfAngles leaves its angle field zero. The reference
  // motion below changes the matrix alone, not the reported angles.
  out->m = motionOfAngles(self, out->angle, false).m;
  if (self->absoluteOrientation) out->m = product(out->m, inverseOf(self->referenceMotion).m);
  return kOk;
}

LibraryStatus kvr_swp_MILsm8R_setInitialMvecReal(kvr_swp_MILsm8R* self, const kvr_swp_Mvec8Real* motion,
                                                 int32_t image) {
  KVR_TRY(checkImage(self, image));
  if (image == 0) {
    self->referenceMotion = *motion;
    const kvr_swp_Mvec8Real inverse = inverseOf(*motion);
    // Uses the current camera settings, so they have to be set first; changing them later does not
    // update this rotation.
    return kvr_swp_Mvec8Real_estimateRotationMatrix(self->referenceRotation, &inverse, self->width, self->height,
                                                    self->angleOfView);
  }
  kvr_swp_Mvec8Real start = *motion;
  if (!self->absoluteOrientation) start.m = product(start.m, inverseOf(self->referenceMotion).m);
  Vector3 angles;
  estimateAngles(self, angles, start);
  self->param[image].value = scaled(angles, -1);
  return kOk;
}
