/*
 * Combines motions and converts them to and from angles and rotations, on top of the solver's and
 * the utility functions. A motion carries its angles beside its matrix, and the two are kept up
 * separately: products and differences add or subtract the angles, while fillAngles estimates them
 * afresh from the matrix. The measures at the end reduce a motion to one number that can be held
 * against a threshold.
 */
#include "panorama/engine/motion_algebra.h"

#include <cstdlib>
#include <numeric>

#include "core/numeric.h"
#include "panorama/canvas/projection/geometry.h"
#include "panorama/solver/camera_rotation.h"

namespace engine {

Motion normalisedProduct(const Motion& a, const Motion& b) {
  Motion result = solver::product(a, b);
  kvr_swp_Mvec8Real_normalize(&result, &result);
  // Written last, over whatever the product and the normalising leave there. Sums of angles match
  // the matrix exactly only for turns about one axis.
  std::ranges::transform(a.angle, b.angle, result.angle.begin(), std::plus());
  return result;
}

LibraryStatus motionBetween(Motion* out, const Motion& from, const Motion& to) {
  // Undoes `from` and then applies `to`. Pans of 0.2 and 0.5 give 0.5 - 0.2 = 0.3.
  Motion back = {.m = from.m, .angle = {-from.angle[0], -from.angle[1], -from.angle[2]}};
  const LibraryStatus status = solver::invert(back);
  *out = normalisedProduct(to, back);
  // The result is written even when the inversion fails, which `between` relies on. `out` may be
  // `from` or `to` itself, as both are read before it is written.
  return status;
}

Motion between(const Motion& from, const Motion& to) {
  Motion motion;
  motionBetween(&motion, from, to);
  return motion;
}

Motion motionOfAngles(const Camera& camera, const Vector3& angles, bool inverse) {
  Motion motion = kIdentityMotion;
  kvr_swp_Mvec8Real_setRotationAngle(&motion, camera.width, camera.height, inverse, angles[0], angles[1], angles[2],
                                     camera.angleOfView);
  return motion;
}

Motion motionOfRotation(const Camera& camera, const Matrix3& rotation) {
  Motion motion = kIdentityMotion;
  kvr_swp_Mvec8Real_setRotationMatrix(&motion, rotation, camera.width, camera.height, false, camera.angleOfView);
  return motion;
}

LibraryStatus fillAngles(const Camera& camera, Motion* motion) {
  // These are references into the motion, so the estimate replaces its stored angles in place.
  auto& [pan, tilt, roll] = motion->angle;
  return kvr_swp_Mvec8Real_estimateRotationAngle(&pan, &tilt, &roll, motion, camera.width, camera.height,
                                                 camera.angleOfView);
}

// Works on a copy, so the caller's motion keeps the angles it had.
Vector3 anglesOf(const Camera& camera, Motion motion) {
  fillAngles(camera, &motion);
  return motion.angle;
}

Matrix3 rotationOf(const Camera& camera, const Motion& motion) {
  Matrix3 rotation;
  kvr_swp_Mvec8Real_estimateRotationMatrix(rotation, &motion, camera.width, camera.height, camera.angleOfView);
  return rotation;
}

// Takes off the nearest whole number of turns, which leaves a value from -pi to pi: 3.5 is 0.56 of
// a turn, rounds to 1 and becomes -2.78.
double shorterTurn(double radians) { return radians - 2 * kPi * roundToInt32(radians / (2 * kPi)); }

Matrix3 orientationOf(const Vector3& angles) {
  Matrix3 rotation;
  kvr_swp_Panorama4Util_calcRotationMatrix(rotation, true, angles[0], angles[1], angles[2]);
  return rotation;
}

double distanceOf(const Camera& camera, const Motion& motion) {
  double distance;
  kvr_swp_Panorama4Util_calcDistance(&distance, &motion, &kIdentityMotion, MILsmType::kRotation, camera.width,
                                     camera.height, camera.angleOfView);
  return distance;
}

double overlapOf(const Camera& camera, const Motion& motion) {
  return kvr_swp_Panorama4Util_calcOverlapRatio(&motion, camera.width, camera.height);
}

int32_t calcVelocity(int32_t width, int32_t height, int32_t side, const Motion& motion) {
  const PointInt32 centre = {saturateToInt32(int64_t{width} * kQ15Half), saturateToInt32(int64_t{height} * kQ15Half)};
  const PointInt32 moved = solver::mappedQ15(motion, centre);
  // Taken in 64 bits, as two far-apart Q15 positions can differ by more than int32 holds.
  const int64_t shift = std::abs(int64_t{moved.x} - centre.x) + std::abs(int64_t{moved.y} - centre.y);
  // A move of 64 pixels with a side of 640 gives 2,097,152 / 640 = 3276, a tenth of the side in
  // Q15. A side of zero or less counts as 1.
  return saturateToInt32(shift / std::max(side, 1));
}

LibraryStatus readSolvedMotion(Motion* out, const kvr_swp_MILsm* solver, int32_t image, const Camera& camera,
                               int32_t shrinkRatio) {
  Motion solved = kIdentityMotion;
  KVR_TRY(kvr_swp_MILsm_outputMvecReal(solver, &solved, image));
  *out = enlarged(solved, shrinkRatio);
  // Has to follow the enlarging, because the camera's size is in full pixels. If the solver gives
  // no motion, `out` is left untouched.
  return fillAngles(camera, out);
}

int32_t SpeedRing::sum() const {
  // The 64-bit start value makes the whole sum 64-bit: four velocities of 1,000,000,000 are held
  // at the int32 limit and do not wrap round.
  return saturateToInt32(std::accumulate(velocities.begin(), velocities.end(), int64_t{0}));
}

}  // namespace engine
