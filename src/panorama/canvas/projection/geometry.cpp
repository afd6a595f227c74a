/*
 * Compares the frames that two canvas-to-frame motions place, and measures how far one frame
 * overlaps, or stretches on, the canvas. The distance functions share one step: undo motion `a`,
 * apply motion `b`, and see where the centre of the frame lands. calcDistance turns that into one
 * number, and findCloseOffset uses the number to drop distant pairs before it tests the offset on
 * each axis for calcDistance2 and calcDistanceGP. Their results are written even when the returned
 * status reports a failure.
 */
#include "panorama/canvas/projection/geometry.h"

#include <bit>
#include <cmath>

#include "panorama/canvas/projection/homography.h"
#include "panorama/solver/camera_rotation.h"

using namespace canvas;

namespace {

using Motion = kvr_swp_Mvec8Real;

// Where the centre of frame `a` lies in frame `b`, measured from the centre of `b`.
struct CentreOffset {
  PointReal offset;
  double depth;
  LibraryStatus status;

  CentreOffset(const Motion* a, const Motion* b, int32_t width, int32_t height) {
    Motion inverse = {};
    status = kvr_swp_Mvec8Real_inv(&inverse, a);
    const PointInt32 centre = {width / 2, height / 2};
    // The inverse of `a` takes the centre from its frame to the canvas, and `b` takes it on into
    // the other frame, so the order of the operands matters.
    const Projected projected = project(product(*b, inverse), centre);
    offset = projected.point() - toReal(centre);
    depth = projected.depth;
  }
};

// Entries 2, 5 and 8 are the third column of a row-major matrix. For unit directions an angle t
// apart the result is 2 - 2cos(t): 0 when they agree, 1 at 60 degrees, 4 when opposite.
double viewingDistance(const Motion* a, const Motion* b, int32_t width, int32_t height, double fovDegrees) {
  Matrix3 first, second;
  kvr_swp_Mvec8Real_estimateRotationMatrix(first, a, width, height, fovDegrees);
  kvr_swp_Mvec8Real_estimateRotationMatrix(second, b, width, height, fovDegrees);
  return square(first[2] - second[2]) + square(first[5] - second[5]) + square(first[8] - second[8]);
}

// The offset between the centres, when it is within `ratio` of the frame's size on both axes.
LibraryStatus findCloseOffset(std::optional<PointReal>& out, const Motion* a, const Motion* b, MILsmType modelType,
                              int32_t width, int32_t height, double ratio, double fovDegrees) {
  // The unit follows the model: under a rotation 0.9 means directions about 57 degrees apart,
  // otherwise centres about 0.95 diagonals apart.
  constexpr double kFarDistance = 0.9;
  constexpr double kSmallestDepth = 0.1;
  double distance;
  // calcDistance writes `distance` on both of its paths, so it can be read before the status is
  // looked at.
  const LibraryStatus status =
      kvr_swp_Panorama4Util_calcDistance(&distance, a, b, modelType, width, height, fovDegrees);
  if (distance > kFarDistance) return status;
  const CentreOffset centre(a, b, width, height);
  // The depth is tested as well because a small or negative divisor makes the offset meaningless.
  // The limits are inclusive: a width of 640 and a ratio of 0.25 accept 160 pixels.
  if (centre.depth > kSmallestDepth && std::abs(centre.offset.x) <= width * ratio &&
      std::abs(centre.offset.y) <= height * ratio) {
    out = centre.offset;
  }
  return centre.status;
}

}  // namespace

void kvr_swp_Panorama4Util_multiplyMatrix3(std::span<double, 9> out, std::span<const double, 9> a,
                                           std::span<const double, 9> b) {
  kvr_swp_Mvec8Real_mult3x3(out, a, b);
}

uint32_t kvr_swp_Panorama4Util_calcShift(uint32_t n) {
  return std::has_single_bit(n) ? std::countr_zero(n) : UINT32_MAX;
}

void kvr_swp_Panorama4Util_calcRotationMatrix(std::span<double, 9> out, bool inverse, double pan, double tilt,
                                              double roll) {
  kvr_swp_Mvec8Real_rotationFromAngles(out, inverse, pan, tilt, roll);
}

double kvr_swp_Panorama4Util_calcOverlapRatio(const Motion* motion, int32_t width, int32_t height) {
  constexpr int32_t kSamplesPerSide = 16;
  const int32_t shorterSide = std::min(width, height);
  // A 640x480 frame gets a step of 30 and a start of 15, which makes 21 columns and 16 rows of
  // samples. The minimum of 1 keeps the loops moving on tiny frames.
  const int32_t step = std::max(shorterSide / kSamplesPerSide, 1);
  const int32_t start = step / 2;
  const Matrix3& h = motion->m;

  int64_t samples = 0;
  int64_t inside = 0;
  for (int64_t y = start; y < height; y += step) {
    // `point` is the numerator, not yet divided by the depth. Each row is projected afresh, so the
    // rounding of the additions below builds up along one row at most.
    auto [point, depth] = project(*motion, PointInt32{start, static_cast<int32_t>(y)});
    for (int64_t x = start; x < width; x += step) {
      const PointReal share = {point.x / width, point.y / height};
      // Comparing with the depth replaces the division. A share above 0 and below the depth also
      // implies a positive depth, so points behind the camera don't count.
      inside += share.x > 0 && share.y > 0 && share.x < depth && share.y < depth;
      ++samples;
      point = point + PointReal{h[0], h[3]} * step;
      depth += h[6] * step;
    }
  }
  // An empty frame has no samples and gives 0.
  return static_cast<double>(inside) / static_cast<double>(std::max<int64_t>(samples, 1));
}

LibraryStatus kvr_swp_Panorama4Util_calcDistance(double* out, const Motion* a, const Motion* b, MILsmType modelType,
                                                 int32_t width, int32_t height, double fovDegrees) {
  constexpr double kBehindTheCamera = 1e30;
  if (isCameraRotation(modelType)) {
    *out = viewingDistance(a, b, width, height, fovDegrees);
    return kOk;
  }
  const CentreOffset centre(a, b, width, height);
  // With a vanishing or negative depth the offset is replaced by a value that stays huge after the
  // division below. Otherwise centres 80 pixels apart in a 640x480 frame give 6400 / 640000 =
  // 0.01.
  const double squared = centre.depth > solver::kVanishing ? squaredLength(centre.offset) : kBehindTheCamera;
  *out = squared / (square<double>(width) + square<double>(height));
  return centre.status;
}

LibraryStatus kvr_swp_Panorama4Util_calcDistance2(bool* near, const Motion* a, const Motion* b, MILsmType modelType,
                                                  int32_t width, int32_t height, double ratio, double fovDegrees) {
  std::optional<PointReal> offset;
  const LibraryStatus status = findCloseOffset(offset, a, b, modelType, width, height, ratio, fovDegrees);
  *near = offset.has_value();
  return status;
}

LibraryStatus kvr_swp_Panorama4Util_calcDistanceGP(bool* near, const Motion* a, const Motion* b, MILsmType modelType,
                                                   int32_t width, int32_t height, int32_t* side, double outerRatio,
                                                   double innerRatio, double fovDegrees) {
  std::optional<PointReal> offset;
  const LibraryStatus status = findCloseOffset(offset, a, b, modelType, width, height, outerRatio, fovDegrees);
  *near = false;
  *side = -1;
  if (offset) {
    // On a tie the main axis is y. With 640x480, an inner ratio of 0.1 and an offset of (100,
    // -60), the offset across is -60 against a limit of 48, so `near` is false and `side` is 0.
    const bool isAlongX = std::abs(offset->x) > std::abs(offset->y);
    const double across = isAlongX ? offset->y : offset->x;
    *near = std::abs(across) < (isAlongX ? height : width) * innerRatio;
    if (!*near) *side = across >= 0;
  }
  return status;
}

LibraryStatus kvr_swp_Panorama4Util_calcBoundaryRect(RectInt32* out, const Motion* motion, RectInt32 frameRect,
                                                     Panorama4ProjectionType type, int32_t width, int32_t height,
                                                     int32_t reduction, kvr_swp_Env* env, double fovDegrees) {
  constexpr int32_t kSampleStep = 32;
  Scoped<kvr_swp_Panorama4Projector> projector(env);
  // The projector works in reduced pixels: 4000x3000 with a reduction of 4 becomes 1000x750, and
  // `frameRect` must be given on that scale.
  KVR_TRY(kvr_swp_Panorama4Projector_initReduced(&projector, type, width, height, fovDegrees, motion, reduction));
  return kvr_swp_Panorama4Projector_getBoundingRect(&projector, out, frameRect, kSampleStep);
}
