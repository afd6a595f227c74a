/*
 * Fits camera rotations for small images with integer rays and Q15 rotation matrices. The camera
 * must be set first: it supplies the Q5 centre and focal length, and decides whether
 * correspondences are folded in as integer rays or as unit rays. Each solve then builds one pose
 * per image, fills the normal equations from the stored moments and applies a single step to the
 * angles. Angles are stored for the direction from image to reference, so starts and results are
 * inverted on the way in and out.
 */
#include "panorama/solver/models/fixed_rotation_solver.h"

#include "panorama/solver/fixed_math.h"

using namespace solver;

namespace {

constexpr int32_t kLargestIntegerSide = 80;
constexpr int kQ5Shift = 5;
constexpr int kQ15ToQ5 = kQ15Shift - kQ5Shift;
constexpr int kMomentShift = 8;
// Far beyond any small camera. It keeps a weight times two ray components within 64 bits.
constexpr int64_t kLargestRayComponent = 1 << 20;

struct Q15Arithmetic {
  using Number = int32_t;
  static constexpr int32_t kOne = kQ15One;
  static constexpr std::array kOrder = {kRoll, kTilt, kPan};
  static constexpr int kHeadroomBits = 3;

  static std::pair<int32_t, int32_t> sincos(double angle) {
    std::pair<int32_t, int32_t> result;
    kvr_swp_mi_lsm_sincos(&result.first, &result.second, roundToQ15(angle));
    return result;
  }
  // The product is formed in 32 bits, so both factors must stay near one in size: 1.0 times 1.0 is
  // already 2^30.
  static int32_t multiply(int32_t a, int32_t b) { return (a * b) >> kQ15Shift; }
  // A sum of three Q30 products could pass 2^31. Dividing each by eight first brings 1.0 times 1.0
  // down to 2^27, which leaves room for the sum.
  static int32_t term(int32_t a, int32_t b) { return roundShift(a * b, kHeadroomBits); }
};

using IntegerRay = std::array<int64_t, 3>;  // Q5 pixels.

IntegerRay integerRayOf(const kvr_swp_MILsm8RFixedPoint* self, int32_t xQ15, int32_t yQ15) {
  // The shift rounds down to 1/32 pixel. With the centre at 40 pixels (1280), x = 10.5 pixels
  // becomes 336 and the component is -944.
  IntegerRay ray = {int64_t{xQ15 >> kQ15ToQ5} - self->centreXQ5, int64_t{yQ15 >> kQ15ToQ5} - self->centreYQ5,
                    self->focalQ5};
  // A Q5 weight is at most 2^21 in size, so with both components at 2^20 the product stays within
  // 2^61.
  for (int64_t& component : ray) component = std::clamp(component, -kLargestRayComponent, kLargestRayComponent);
  return ray;
}

// Three Q5 factors make Q15, and the shift leaves Q7. Weight one (32) with two components of ten
// pixels (320) gives 12800, or 100 in Q7. A positive weight below 1/32 counts as zero.
int64_t integerMoment(int32_t weightQ15, int64_t a, int64_t b) {
  return ((weightQ15 >> kQ15ToQ5) * a * b) >> kMomentShift;
}

// The sums are kept in doubles, which hold them exactly long after 32 bits would have wrapped.
void accumIntegerRays(kvr_swp_MILsm8RFixedPoint* self, const Correspondence<double>& correspondence) {
  const auto rayOf = [&](const Sighting<double>& point) {
    return integerRayOf(self, roundToQ15(point.x), roundToQ15(point.y));
  };
  const int32_t weight = roundToQ15(correspondence.weight);
  accumRays(self, correspondence.low.image, rayOf(correspondence.low), correspondence.high.image,
            rayOf(correspondence.high), [weight](int64_t a, int64_t b) { return integerMoment(weight, a, b); });
}

}  // namespace

// The two modes give moments of different scale, so the mode must be settled before the first
// correspondence.
void solver::accumulate(kvr_swp_MILsm8RFixedPoint* self, const Correspondence<double>& correspondence) {
  if (self->integerMode) {
    accumIntegerRays(self, correspondence);
  } else {
    accumUnitRays(self, correspondence, nullptr);
  }
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_copy(kvr_swp_MILsm8RFixedPoint* self, const kvr_swp_MILsm8RFixedPoint* source) {
  KVR_TRY(copyRotations(self, source));
  // The copied moments were summed in the source's mode and camera units, so later correspondences
  // must use the same.
  self->integerMode = source->integerMode;
  self->focalQ5 = source->focalQ5;
  self->centreXQ5 = source->centreXQ5;
  self->centreYQ5 = source->centreYQ5;
  return kOk;
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_setCameraParam(kvr_swp_MILsm8RFixedPoint* self, int32_t width, int32_t height,
                                                       double angleOfView) {
  KVR_TRY(setCameraParam(self, width, height, angleOfView));
  const auto inQ5 = [](double value) { return roundToInt32(value * (1 << kQ5Shift)); };
  self->focalQ5 = inQ5(self->camera.focal);
  self->centreXQ5 = inQ5(self->camera.centreX);
  self->centreYQ5 = inQ5(self->camera.centreY);
  if (std::max(width, height) > kLargestIntegerSide) self->integerMode = false;
  return kOk;
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_solve(kvr_swp_MILsm8RFixedPoint* self) {
  KVR_TRY(checkImage(self));
  const kvr_swp_Scratch<RotationPose<Q15Arithmetic>> poses(self->env, self->imageNum);
  if (!poses) return failForMemory(self);
  // Because stepOnce counts any step as settled, kSolved means that the equations could be solved,
  // not that the angles have converged.
  return stepOnce(self, [&](NormalEquations& equations) {
    accumRotations(self, equations, poses);
    return self->imageNum == 2 ? equations.solveByAdjugate() : equations.solve(kLenientPivots);
  });
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_outputMvecReal(const kvr_swp_MILsm8RFixedPoint* self, kvr_swp_Mvec8Real* out,
                                                       int32_t image) {
  KVR_TRY(checkImage(self, image));
  KVR_TRY(kvr_swp_Mvec8Real_setIdentity(out));
  const Vector3& angles = self->param[image].value;
  // The inverse of Rz(r) Rx(t) Ry(p) is Ry(-p) Rx(-t) Rz(-r), so the negated angles describe the
  // output matrix only when applied in the reverse order.
  if (image != 0) *out = {motionOfAngles(self, angles, true).m, scaled(angles, -1)};
  return kOk;
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_setInitialMvecReal(kvr_swp_MILsm8RFixedPoint* self,
                                                           const kvr_swp_Mvec8Real* motion, int32_t image) {
  KVR_TRY(checkImage(self, image));
  if (image == 0) return kOk;
  // Going through the angles makes a pure rotation of the motion before it is inverted.
  Vector3 angles;
  const LibraryStatus status = estimateAngles(self, angles, *motion);
  return status | estimateAngles(self, self->param[image].value, motionOfAngles(self, angles, true));
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_accumDiagF32(const kvr_swp_MILsm8RFixedPoint* self, std::span<int32_t, 6> sums,
                                                     int32_t x, int32_t y, int32_t weight) {
  if (!self) return kErrorArgument;
  const IntegerRay ray = integerRayOf(self, x, y);
  auto sum = sums.begin();
  for (int a = 0; a < 3; ++a) {
    // The six sums run xx, xy, xz, yy, yz, zz, where z is the focal length.
    for (int b = a; b < 3; ++b, ++sum) *sum = saturateToInt32(*sum + integerMoment(weight, ray[a], ray[b]));
  }
  return kOk;
}
