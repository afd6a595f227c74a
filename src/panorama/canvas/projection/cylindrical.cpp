/*
 * Maps points between a canvas of longitude and latitude and the frame of a rotated camera. Going
 * forward, canvas pixels become angles, the angles a unit vector, and the vector, rotated and
 * divided by its depth, a frame position; the inverse takes these steps backwards. The Q15 entry
 * points for whole mappings and the mesh run through this double path too, while the single steps
 * also exist in integer forms. Construction sets the options that init reads, and init sets the
 * size and angle of view that setMvec needs, so they are called in that order.
 */
#include "panorama/canvas/projection/cylindrical.h"

#include <bit>
#include <cstdlib>

#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/fixed_math.h"
#include "panorama/solver/matrix3.h"

using namespace canvas;

namespace {

using Cylindrical = kvr_swp_Panorama4ProjectorCylindrical;

// The fixed-point conversions split their 15 bits of scaling in two, so as to keep their products small.
constexpr int kTangentShift = 5;
constexpr int kRemainingShift = kQ15Shift - kTangentShift;

// A quarter, the cosine of about 75.5 degrees. For unit directions it keeps the quotients in
// transF32_3D2D within about 4.
constexpr int32_t kSmallestDepthQ15 = kQ15One / 4;
constexpr double kSmallestDepth = 1e-8;

struct Angle {
  double sine;
  double cosine;
};

// The angle is 0 for any finite coordinate while radiansPerPixel is 0, so the double path needs
// kCylindricalRealScales.
Angle angleAt(const Cylindrical* self, double canvasCoordinate) {
  const double radians = canvasCoordinate * self->radiansPerPixel;
  return {kvr_swp_RawDouble_sin(radians), kvr_swp_RawDouble_cos(radians)};
}

PointReal frameCentre(const Cylindrical* self) { return toReal({self->width, self->height}) / 2; }
// Keeps the half pixel of an odd size: a width of 5 gives 81920, which is 2.5 in Q15.
PointInt32 frameCentreQ15(const Cylindrical* self) { return centreQ15({0, 0, self->width, self->height}); }

// Both forms build a unit vector; the option only decides which angle is the longitude and which
// the latitude. A missing image stays NaN through the scaling and the shift to the centre.
PointReal framePointAt(const Cylindrical* self, Angle x, Angle y) {
  const Vector3 direction = self->options & kCylindricalHorizontal
                                ? Vector3{x.sine * y.cosine, y.sine, x.cosine * y.cosine}
                                : Vector3{x.sine, x.cosine * y.sine, x.cosine * y.cosine};
  return kvr_swp_Panorama4ProjectorCylindrical_transReal_3D2D(self, direction) * self->focalLength + frameCentre(self);
}

// The limit test fails for NaN, so this is also where a point without an image turns into the
// integer marker.
PointInt32 toQ15OrInvalid(PointReal pixels) { return isWithinLimit(pixels) ? truncateToQ15(pixels) : kInvalidPoint; }

// The vertex is a whole number of 1/2^fractionBits pixels, not pixels. With 5 bits, 100.5 pixels
// is 3293184 in Q15, and a shift by 10 gives 3216. The marker is tested before the shift, which
// would make it look like a position.
PointReal kvr_swp_Panorama4ProjectorCylindrical_meshVertex(const Cylindrical* self, Angle x, Angle y,
                                                           int32_t fractionBits) {
  const PointInt32 point = toQ15OrInvalid(framePointAt(self, x, y));
  const int shift = kQ15Shift - fractionBits;
  return isValid(point) ? toReal({roundShift(point.x, shift), roundShift(point.y, shift)}) : kNoVertex;
}

// Rounding can push a component of a unit vector just past 1, where the arc sine would be NaN.
double arcSine(double value) { return kvr_swp_RawDouble_asin(std::clamp(value, -1.0, 1.0)); }

// Within half a turn of the centre. The longitudes there are left exactly as they are.
double longitudeOf(const Cylindrical* self, double sine, double cosine) {
  // atan2 stays within half a turn of 0, so one correction by a full turn is enough for centres up
  // to a turn away. With a centre of 3, an angle of -3 lies below -0.14 and becomes 3.28.
  const double longitude = kvr_swp_RawDouble_atan2(sine, cosine);
  const double centre = self->longitudeCentre;
  if (longitude < centre - kPi) return longitude + 2 * kPi;
  return longitude > centre + kPi ? longitude - 2 * kPi : longitude;
}

// Multiplies by doubledTangent / diagonal, dividing first to keep the product small at the cost of
// low bits. With a diagonal of 1000 and a doubledTangent of 32768, 100 pixels go 3276800, 3276,
// 102 and end as 3264, where the exact value is 3276.8.
PointInt32 pixelsToRadians(const Cylindrical* self, PointInt32 point, PointInt32 origin) {
  const auto convert = [self](int64_t value) {
    return toCoordinate(((value / self->diagonal) >> kTangentShift) * self->doubledTangent >> kRemainingShift);
  };
  return {convert(int64_t{point.x} - origin.x), convert(int64_t{point.y} - origin.y)};
}

// Multiplies by diagonal / doubledTangent. The normalizing shift is applied before the division,
// to keep precision, and taken off the final shift. With a diagonal of 1000, a shift of 5 and a
// doubledTangent of 65536, the angle 32768 gives 32768 * 32000 / 2048 = 512000, and shifted by 5
// that is 500 pixels in Q15.
PointInt32 radiansToPixels(const Cylindrical* self, PointInt32 angles, int32_t missingBits, PointInt32 origin) {
  const auto convert = [&](int64_t value) {
    const int64_t coarse = (value * self->diagonal << self->normalizingShift) / (self->doubledTangent >> kTangentShift);
    return int64_t{saturateToInt32(coarse)} << (missingBits + kRemainingShift - self->normalizingShift);
  };
  return {toCoordinate(convert(angles.x) + origin.x), toCoordinate(convert(angles.y) + origin.y)};
}

// One component of the rotation times a vector, in Q30. Stride 1 reads a row of the matrix and stride 3 a column.
int64_t dotQ30(const int32_t* coefficients, int stride, DirectionQ15 vector) {
  // Widened before multiplying, since three products near 2^30 would not fit 32 bits.
  return int64_t{coefficients[0]} * vector.x + int64_t{coefficients[stride]} * vector.y +
         int64_t{coefficients[2 * stride]} * vector.z;
}

}  // namespace

// Three squares of 32-bit components fit the unsigned 64-bit sum. The root takes 32 bits, so the
// sum is quartered until it fits, and each quartering halves the root, which the last shift
// undoes. For (3 * 2^16, 4 * 2^16, 0) three halvings leave a root of 40960, and the result is
// 327680, or 5 * 2^16.
int64_t canvas::vectorLength(int32_t x, int32_t y, int32_t z) {
  uint64_t sum = 0;
  for (const int64_t component : {x, y, z}) sum += square(component);
  int halvings = 0;
  for (; sum > UINT32_MAX; sum /= 4) ++halvings;
  return int64_t{kvr_swp_mi_lsm_sqrt(static_cast<uint32_t>(sum))} << halvings;
}

// Options are changed between this call and init, which looks at kCylindricalRealScales just once.
LibraryStatus kvr_swp_construct_Panorama4ProjectorCylindrical(Cylindrical* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->options = kCylindricalHorizontal | kCylindricalRealScales;
  self->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4ProjectorCylindrical(Cylindrical*) { return kOk; }

// All checks come before the first write, so a failed call leaves the record as it was. The angle
// test is negated so that NaN fails it.
LibraryStatus kvr_swp_Panorama4ProjectorCylindrical_init(Cylindrical* self, int32_t width, int32_t height,
                                                         double fovDegrees) {
  if (width < 0 || height < 0 || !(fovDegrees > 0 && fovDegrees < 180)) return kErrorArgument;
  const int64_t squaredDiagonal = square<int64_t>(width) + square<int64_t>(height);
  // Multiplying by a quarter turn over 180 gives half the angle in radians: 90 degrees become an
  // eighth of a turn, whose doubled tangent is about 65536.
  const int32_t doubledTangent =
      toCoordinate(2 * int64_t{kvr_swp_mi_lsm_tan(truncateToInt32(fovDegrees * kQ15HalfPi / 180))});
  // The diagonal is a divisor and so is doubledTangent >> kTangentShift, so neither may be 0. The
  // upper bound keeps the diagonal at 46340 or less.
  if (squaredDiagonal == 0 || squaredDiagonal > INT32_MAX || doubledTangent >> kTangentShift < 1) return kErrorArgument;

  self->width = width;
  self->height = height;
  self->fovDegrees = fovDegrees;
  self->doubledTangent = doubledTangent;
  self->diagonal = kvr_swp_mi_lsm_sqrt(static_cast<uint32_t>(squaredDiagonal));
  const int diagonalBits = std::bit_width(static_cast<uint32_t>(self->diagonal));
  // Brings the diagonal up towards 15 bits. It never exceeds kRemainingShift, so the closing shift
  // in radiansToPixels cannot be negative while missingBits is not.
  self->normalizingShift = std::clamp(kQ15Shift - diagonalBits, 0, kRemainingShift);
  // Angles below this keep their product with the shifted diagonal under 2^31. A diagonal of 1000
  // becomes 32000, and the bound 67108, about 2.05 radians.
  self->overflowBound = (1u << 31) / (self->diagonal << self->normalizingShift);
  if (self->options & kCylindricalRealScales) {
    // The two scales are reciprocals. A frame of 3000 by 4000 at 90 degrees has a diagonal of 5000
    // and a tangent of 2, hence a focal length of 2500 and 0.0004 radians per pixel.
    const double tangent = 2 * kvr_swp_RawDouble_tan(toRadians(fovDegrees) / 2);
    const double diagonal = kvr_swp_RawDouble_sqrt(static_cast<double>(squaredDiagonal));
    self->radiansPerPixel = tangent / diagonal;
    self->focalLength = diagonal / tangent;
  }
  return kOk;
}

// The double functions read one matrix and the integer ones the other, so both must be replaced
// together.
void kvr_swp_Panorama4ProjectorCylindrical_setMvec(Cylindrical* self, const kvr_swp_Mvec8Real* motion) {
  kvr_swp_Mvec8Real_estimateRotationMatrix(self->rotation, motion, self->width, self->height, self->fovDegrees);
  std::ranges::transform(self->rotation, self->rotationQ15.begin(), roundToQ15);
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_transF32(const Cylindrical* self, PointInt32 canvasPoint) {
  return toQ15OrInvalid(kvr_swp_Panorama4ProjectorCylindrical_transReal(self, toPixels(canvasPoint)));
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_invTransF32(const Cylindrical* self, PointInt32 framePoint) {
  return toQ15OrInvalid(kvr_swp_Panorama4ProjectorCylindrical_invTransReal(self, toPixels(framePoint)));
}

PointReal kvr_swp_Panorama4ProjectorCylindrical_transReal(const Cylindrical* self, PointReal canvasPoint) {
  return framePointAt(self, angleAt(self, canvasPoint.x), angleAt(self, canvasPoint.y));
}

// With the focal length 2500, no rotation and longitudeCentre 0, a point 1250 pixels right of the
// centre has the tangent 0.5, the longitude 0.4636 and the canvas x 1159.
PointReal kvr_swp_Panorama4ProjectorCylindrical_invTransReal(const Cylindrical* self, PointReal framePoint) {
  const PointReal tangent = (framePoint - frameCentre(self)) * self->radiansPerPixel;
  const auto [x, y, z] = kvr_swp_Panorama4ProjectorCylindrical_invTransReal_2D3D(self, tangent);
  const PointReal angles = self->options & kCylindricalHorizontal ? PointReal{longitudeOf(self, x, z), arcSine(y)}
                                                                  : PointReal{arcSine(x), longitudeOf(self, y, z)};
  return angles * self->focalLength;
}

void kvr_swp_Panorama4ProjectorCylindrical_setTransWarpMesh(const Cylindrical* self, kvr_swp_Panorama4WarpMesh* mesh,
                                                            int32_t fractionBits) {
  // Without rows there is no last row to borrow below.
  if (mesh->rows == 0) return;

  // The vertices of a column share a sine and a cosine. They wait in the last row, which is filled last.
  const std::span<PointReal> columnAngles = mesh->row(mesh->rows - 1);
  for (int32_t column = 0; column < mesh->columns; ++column) {
    const Angle angle = angleAt(self, mesh->gridPoint(column, 0).x);
    columnAngles[column] = {angle.sine, angle.cosine};
  }

  // The rows must go upwards, as each reads the angles kept in the last one. There, input and
  // output are the same range, and each pair is read before its vertex replaces it.
  for (int32_t row = 0; row < mesh->rows; ++row) {
    const Angle rowAngle = angleAt(self, mesh->gridPoint(0, row).y);
    std::ranges::transform(columnAngles, mesh->row(row).begin(), [&](PointReal angle) {
      return kvr_swp_Panorama4ProjectorCylindrical_meshVertex(self, {angle.x, angle.y}, rowAngle, fractionBits);
    });
  }
}

// Q30 over Q15 leaves Q15. Unrotated, the direction (19661, 0, 26214) has the depth 26214 and
// gives x = 24576, or 0.75.
std::optional<PointInt32> kvr_swp_Panorama4ProjectorCylindrical_transF32_3D2D(const Cylindrical* self,
                                                                              DirectionQ15 direction) {
  const auto rotated = [&](int row) { return dotQ30(&self->rotationQ15[3 * row], 1, direction); };
  const int64_t depth = rotated(2) >> kQ15Shift;
  if (depth <= kSmallestDepthQ15) return std::nullopt;
  return PointInt32{toCoordinate(rotated(0) / depth), toCoordinate(rotated(1) / depth)};
}

PointReal kvr_swp_Panorama4ProjectorCylindrical_transReal_3D2D(const Cylindrical* self, const Vector3& direction) {
  const auto [x, y, depth] = solver::transformed(self->rotation, direction);
  return depth < kSmallestDepth ? kNoVertex : PointReal{x, y} / depth;
}

// The length is at least kQ15One, so the division is always defined. Reading the columns applies
// the transposed matrix, which is the inverse of a rotation.
DirectionQ15 kvr_swp_Panorama4ProjectorCylindrical_invTransF32_2D3D(const Cylindrical* self, PointInt32 tangent) {
  const int64_t length = vectorLength(tangent.x, tangent.y, kQ15One);
  const auto normalized = [length](int64_t value) { return static_cast<int32_t>((value << kQ15Shift) / length); };
  const DirectionQ15 ray = {normalized(tangent.x), normalized(tangent.y), normalized(kQ15One)};
  const auto rotated = [&](int column) {
    return toCoordinate(dotQ30(&self->rotationQ15[column], 3, ray) >> kQ15Shift);
  };
  return {rotated(0), rotated(1), rotated(2)};
}

Vector3 kvr_swp_Panorama4ProjectorCylindrical_invTransReal_2D3D(const Cylindrical* self, PointReal tangent) {
  const double length = kvr_swp_RawDouble_sqrt(square(tangent.x) + 1 + square(tangent.y));
  return solver::transformed(solver::transposed(self->rotation), {tangent.x / length, tangent.y / length, 1 / length});
}

// The canvas has its origin at angle 0, so nothing is subtracted, unlike for frame points, which
// are measured from the frame's centre.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad(const Cylindrical* self, PointInt32 canvasPoint) {
  return pixelsToRadians(self, canvasPoint, {});
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad(const Cylindrical* self, PointInt32 framePoint) {
  return pixelsToRadians(self, framePoint, frameCentreQ15(self));
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord(const Cylindrical* self, PointInt32 angles) {
  const int64_t x = angles.x;
  const int64_t y = angles.y;
  // Below the bound the coarse quotient cannot saturate. Larger angles take one full-width
  // division, whose dividend still fits 64 bits because the diagonal has at most 16 bits.
  if (std::max(std::abs(x), std::abs(y)) < self->overflowBound) return radiansToPixels(self, angles, 0, {});
  const auto convert = [self](int64_t value) {
    return toCoordinate((value * self->diagonal << kQ15Shift) / self->doubledTangent);
  };
  return {convert(x), convert(y)};
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoord(const Cylindrical* self, PointInt32 tangent) {
  return radiansToPixels(self, tangent, 0, frameCentreQ15(self));
}

// The missing bits are added to the closing shift: 4096 with 3 bits missing gives the same point
// as 32768 with none, apart from rounding.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord2(const Cylindrical* self, PointInt32 angles,
                                                               int32_t missingBits) {
  return radiansToPixels(self, angles, missingBits, {});
}

// Input and output are both Q15, so the plain scale is all that is needed here and in the three
// functions below.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_dstCoord2RadReal(const Cylindrical* self, PointInt32 canvasPoint) {
  return truncated(toReal(canvasPoint) * self->radiansPerPixel);
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_srcCoord2RadReal(const Cylindrical* self, PointInt32 framePoint) {
  return truncated((toReal(framePoint) - toReal(frameCentreQ15(self))) * self->radiansPerPixel);
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoordReal(const Cylindrical* self, PointInt32 angles) {
  return truncated(toReal(angles) * self->focalLength);
}

PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoordReal(const Cylindrical* self, PointInt32 tangent) {
  return truncated(toReal(tangent) * self->focalLength + toReal(frameCentreQ15(self)));
}
