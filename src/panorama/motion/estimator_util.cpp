/*
 * Chooses the sizes that the estimators work at and converts 3x3 motions between images of
 * different sizes. The shrink ratio comes first, since it fixes level 0, whose size then decides
 * the number of levels. Motions between a region and its frame are converted by matrix products,
 * and those between levels by scaling single elements. Rotation motions go through pan, tilt and
 * roll instead, and are rebuilt with a camera of the target size. Nothing is kept between calls.
 */
#include "panorama/motion/estimator_util.h"

#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/matrix3.h"

namespace {

// The largest shift that is defined for a 32-bit integer.
constexpr int32_t kLongestShift = 31;

constexpr Matrix3 (*kvr_swp_MotionEstimatorUtil_mult3x3)(std::span<const double, 9>,
                                                         std::span<const double, 9>) = solver::product;

Matrix3 kvr_swp_MotionEstimatorUtil_rotationFromAngles(double pan, double tilt, double roll) {
  Matrix3 rotation;
  kvr_swp_Mvec8Real_rotationFromAngles(rotation, false, pan, tilt, roll);
  return rotation;
}

// The angles come from where the inverse motion sends the source's centre and the pixel to the right of it.
LibraryStatus scaleRotation(kvr_swp_Mvec8Real* motion, PointInt32 srcSize, PointInt32 dstSize, double angleOfView) {
  const CameraModel camera = cameraModelOf(dstSize.x, dstSize.y, angleOfView);
  const PointReal srcCentre = toReal(srcSize / 2);
  kvr_swp_Mvec8Real inverse;
  const LibraryStatus status = kvr_swp_Mvec8Real_inv(&inverse, motion);
  const auto rayOf = [&](double offset) {
    const PointReal point = solver::mapped(inverse, {srcCentre.x + offset, srcCentre.y}) - srcCentre;
    // Both cameras share one angle of view, so offsets from the centre grow with the image: 10
    // pixels in a width of 320 become 20 in one of 640. The third component is the target camera's
    // focal length.
    return Vector3{dstSize.x * point.x / srcSize.x, dstSize.y * point.y / srcSize.y, camera.focal};
  };

  const Vector3 centre = rayOf(0);
  const double pan = kvr_swp_RawDouble_atan2(-centre[0], camera.focal);
  // The centre ray's depth once the pan has been undone, against which the tilt is measured. For a
  // focal length of 400 and x = 300, the cosine is 0.8 and the sine -0.6, which gives 320 + 180 =
  // 500, the ray's full length in that plane.
  const double depth = kvr_swp_RawDouble_cos(pan) * camera.focal - kvr_swp_RawDouble_sin(pan) * centre[0];
  const double tilt = kvr_swp_RawDouble_atan2(centre[1], depth);
  // Pan and tilt bring the centre onto the axis. What is left in the direction of its right-hand
  // neighbour is the roll.
  const Matrix3 heading = kvr_swp_MotionEstimatorUtil_rotationFromAngles(pan, tilt, 0);
  const Vector3 neighbour = solver::transformed(heading, rayOf(1));
  const double roll = kvr_swp_RawDouble_atan2(-neighbour[1], neighbour[0]);
  motion->m = solver::motionOf(camera, kvr_swp_MotionEstimatorUtil_rotationFromAngles(pan, tilt, roll));
  // A failed inversion does not stop the calculation. It is reported here, after the matrix has
  // been written.
  return status;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimatorUtil_calcShrinkRatio(int32_t* ratio, int32_t targetPixels, int32_t width,
                                                          int32_t height) {
  if (!ratio) return kErrorArgument;
  *ratio = 1;
  // The search below relies on a positive target: pixel counts fall to 0 as the ratio grows, and 0
  // would satisfy any other target.
  if (targetPixels <= 0) return kErrorArgument;
  // The 64-bit divisor makes the product 64-bit too, so large images do not overflow. For 640x480
  // and a target of 76800, ratio 2 leaves exactly 76800 pixels and ratio 3 only 213x160 = 34080,
  // so the result is 2.
  const auto pixelsAt = [&](int64_t divisor) { return (width / divisor) * (height / divisor); };
  while (*ratio < INT32_MAX && pixelsAt(*ratio + 1) >= targetPixels) ++*ratio;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorUtil_calcResoNum(int32_t* levels, int32_t minPixels, int32_t width,
                                                      int32_t height) {
  if (!levels) return kErrorArgument;
  // The first level below the minimum is also the number of levels above it. For 320x240 and 600
  // pixels, level 3 has 1200 and level 4 has 300, so the result is 4. A minimum of 0 or less is
  // never undercut and ends in the error.
  for (int32_t level = 0; level <= kLongestShift; ++level) {
    if (int64_t{width >> level} * (height >> level) < minPixels) {
      *levels = level;
      return kOk;
    }
  }
  return kErrorArgument;
}

LibraryStatus kvr_swp_MotionEstimatorUtil_similarTransform(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in,
                                                           const PointInt32* origin, bool inverse, double ratio) {
  if (!out || !in) return kErrorArgument;
  const auto [x, y] = origin ? toReal(*origin) : PointReal{};
  const Matrix3 toFrame = {ratio, 0, x, 0, ratio, y, 0, 0, 1};
  const Matrix3 toRegion = {1 / ratio, 0, -x / ratio, 0, 1 / ratio, -y / ratio, 0, 0, 1};
  // The right-hand factor acts on a point first: into the motion's own pixels, through the motion,
  // then back out. With ratio 2 and origin (10, 0), a shift of 3 becomes 6, and a doubling about
  // the region's corner becomes x -> 2x - 10, which keeps x = 10 fixed.
  const Matrix3 fromNewPixels = kvr_swp_MotionEstimatorUtil_mult3x3(in->m, inverse ? toFrame : toRegion);
  out->m = kvr_swp_MotionEstimatorUtil_mult3x3(inverse ? toRegion : toFrame, fromNewPixels);
  return kvr_swp_Mvec8Real_normalize(out, out);
}

LibraryStatus kvr_swp_MotionEstimatorUtil_shift8R(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in, int32_t width,
                                                  int32_t height, double dx, double dy, double angleOfView) {
  if (!out || !in) return kErrorArgument;
  const CameraModel camera = cameraModelOf(width, height, angleOfView);
  double pan, tilt, roll;
  const LibraryStatus status =
      kvr_swp_Mvec8Real_estimateRotationAngle(&pan, &tilt, &roll, in, width, height, angleOfView);
  // The quotient is a tangent used as an angle, which is close for small shifts: 40 pixels at a
  // focal length of 400 add 0.1, where the exact angle is 0.0997.
  pan += dx / camera.focal;
  tilt -= dy / camera.focal;
  *out = {solver::motionOf(camera, kvr_swp_MotionEstimatorUtil_rotationFromAngles(pan, tilt, roll)), {}};
  return status;
}

LibraryStatus kvr_swp_MotionEstimatorUtil_scaleMvec(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in,
                                                    int32_t srcWidth, int32_t srcHeight, int32_t srcLevel,
                                                    int32_t dstWidth, int32_t dstHeight, int32_t dstLevel,
                                                    MILsmType solverType, double angleOfView) {
  if (!out || !in) return kErrorArgument;
  *out = *in;
  if (solverType == MILsmType::kRotation) {
    return scaleRotation(out, {srcWidth, srcHeight}, {dstWidth, dstHeight}, angleOfView);
  }
  const auto pixelSize = [](int32_t level) { return static_cast<double>(1u << std::min(level, kLongestShift)); };
  // From level 2 to level 0 the scale is 4, so a shift of 3 becomes 12. Widths of 320 and 640 give
  // 2.
  const double scale = srcLevel < 0 || dstLevel < 0 ? static_cast<double>(dstWidth) / srcWidth
                                                    : pixelSize(srcLevel) / pixelSize(dstLevel);
  // The shift is a length in pixels and grows with the scale. The perspective terms are multiplied
  // by coordinates, so they shrink by it. The other elements have no unit and stay.
  out->m[2] *= scale;
  out->m[5] *= scale;
  out->m[6] /= scale;
  out->m[7] /= scale;
  return kOk;
}
