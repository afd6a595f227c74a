/*
 * Maps single points between canvas and frame for the Mercator, fisheye and conical projections,
 * in fixed-point integers. Going to the frame, a canvas point becomes angles, then a Q15
 * direction, which framePointOf turns into a frame point or kInvalidPoint. Going back, directionOf
 * gives the direction and each projection derives its canvas angles from it. The functions keep no
 * state and only read the shared cylindrical record, so that must have been set up beforehand.
 */
#include "panorama/canvas/projection/sphere_projections.h"

#include <cstdlib>

#include "panorama/solver/fixed_math.h"

using namespace canvas;

namespace {

using Cylindrical = kvr_swp_Panorama4ProjectorCylindrical;

// The sine and cosine of one angle, all three in Q15.
struct Angle {
  int32_t sine;
  int32_t cosine;

  explicit Angle(int32_t radians) { kvr_swp_mi_lsm_sincos(&sine, &cosine, radians); }
};

// The product is formed in 64 bits, as two Q15 factors give Q30. Half times half is 16384 * 16384
// >> 15 = 8192, a quarter.
constexpr int32_t multiply(int32_t a, int32_t b, int shift = kQ15Shift) {
  return toCoordinate(int64_t{a} * b >> shift);
}

// Callers pass angles they have already halved or quartered, and the factor of 2 makes up for that
// in full or in part.
int32_t doubledLength(PointInt32 vector) { return toCoordinate(2 * vectorLength(vector.x, vector.y)); }

PointInt32 framePointOf(const Cylindrical* self, DirectionQ15 direction) {
  const std::optional<PointInt32> tangent = kvr_swp_Panorama4ProjectorCylindrical_transF32_3D2D(self, direction);
  return tangent ? kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoord(self, *tangent) : kInvalidPoint;
}

DirectionQ15 directionOf(const Cylindrical* self, PointInt32 framePoint) {
  return kvr_swp_Panorama4ProjectorCylindrical_invTransF32_2D3D(
      self, kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad(self, framePoint));
}

// Exchanges (x, y) with (along the sweep, across it), either way.
PointInt32 inSweepOrder(const Cylindrical* self, PointInt32 point) {
  // The exchange is its own inverse, so the same call puts a pair in sweep order and restores it.
  return self->options != 0 ? point : PointInt32{point.y, point.x};
}

}  // namespace

PointInt32 kvr_swp_Panorama4ProjectorMercator_transF32(const Cylindrical* self, PointInt32 canvasPoint) {
  const auto [along, across] =
      inSweepOrder(self, kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad(self, canvasPoint));
  const Angle longitude(along);
  // An ordinate of 0.549 has a hyperbolic tangent of 0.5 and so a latitude of 30 degrees; the
  // inverse gets 0.549 back as the logarithm of tan(15 + 45 degrees).
  const Angle latitude(kvr_swp_mi_lsm_asin(kvr_swp_mi_lsm_tanh(across)));
  const auto [x, y] = inSweepOrder(self, {multiply(latitude.cosine, longitude.sine), latitude.sine});
  return framePointOf(self, {x, y, multiply(latitude.cosine, longitude.cosine)});
}

PointInt32 kvr_swp_Panorama4ProjectorMercator_invTransF32(const Cylindrical* self, PointInt32 framePoint) {
  const DirectionQ15 direction = directionOf(self, framePoint);
  const auto [along, across] = inSweepOrder(self, {direction.x, direction.y});
  const int32_t latitude = kvr_swp_mi_lsm_asin(across);
  // Dividing by the latitude's cosine leaves the sine of the longitude. The shift beforehand keeps
  // the quotient in Q15, and the minimum of 1 prevents a division by zero at a pole.
  int32_t longitude =
      kvr_swp_mi_lsm_asin(toCoordinate((int64_t{along} << kQ15Shift) / std::max(Angle(latitude).cosine, 1)));
  // The arcsine covers only the front half turn. For a longitude of 150 degrees it gives 30, and
  // the negative z turns that into 180 - 30 = 150.
  if (direction.z < 0) longitude = (longitude > 0 ? kQ15Pi : -kQ15Pi) - longitude;
  const int32_t ordinate = kvr_swp_mi_lsm_log(kvr_swp_mi_lsm_tan((latitude >> 1) + kQ15QuarterPi));
  return kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord(self, inSweepOrder(self, {longitude, ordinate}));
}

PointInt32 kvr_swp_Panorama4ProjectorFisheye_transF32(const Cylindrical* self, PointInt32 canvasPoint) {
  const PointInt32 halfAngles =
      kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad(self, {canvasPoint.x >> 1, canvasPoint.y >> 1});
  const Angle azimuth(kvr_swp_mi_lsm_atan2(halfAngles.y, halfAngles.x));
  // The distance from the canvas origin is the angle off the optical axis; doubling undoes the
  // halving of the canvas point.
  const Angle offAxis(doubledLength(halfAngles));
  return framePointOf(self,
                      {multiply(offAxis.sine, azimuth.cosine), multiply(offAxis.sine, azimuth.sine), offAxis.cosine});
}

PointInt32 kvr_swp_Panorama4ProjectorFisheye_invTransF32(const Cylindrical* self, PointInt32 framePoint) {
  constexpr int kToQ10 = 5;
  constexpr int kQ25ToQ13 = 12;
  constexpr int kQ13MissingBits = 2;
  const DirectionQ15 direction = directionOf(self, framePoint);
  // A quarter turn less the arcsine is the arccosine, so directions behind the camera get angles
  // above 90 degrees. One radian becomes 1024 in Q10, and times a Q15 cosine of 1, shifted by 12,
  // it is 8192 in Q13. The last call is told of the two bits still missing from Q15.
  const int32_t offAxis = (kQ15HalfPi - kvr_swp_mi_lsm_asin(direction.z)) >> kToQ10;
  const Angle azimuth(kvr_swp_mi_lsm_atan2(direction.y, direction.x));
  const PointInt32 angles = {multiply(offAxis, azimuth.cosine, kQ25ToQ13), multiply(offAxis, azimuth.sine, kQ25ToQ13)};
  return kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord2(self, angles, kQ13MissingBits);
}

PointInt32 kvr_swp_Panorama4ProjectorConical_transF32(const Cylindrical* self, PointInt32 canvasPoint) {
  const PointInt32 angles = kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad(self, canvasPoint);
  const PointInt32 quarterAngles = {angles.x >> 2, angles.y >> 2};
  // Quartered, then doubled: half the length of the angle vector. Angles of (1.2, 1.6) radians
  // have length 2 and give a radius of 1.
  const int32_t radius = doubledLength(quarterAngles);
  const int32_t y = Angle(radius).sine;
  const int32_t ring = Angle(y).cosine;
  const int32_t x = multiply(ring, Angle(kvr_swp_mi_lsm_atan2(radius, quarterAngles.x)).sine);
  return framePointOf(self, {x, y, multiply(ring, Angle(x).cosine)});
}

PointInt32 kvr_swp_Panorama4ProjectorConical_invTransF32(const Cylindrical* self, PointInt32 framePoint) {
  const DirectionQ15 direction = directionOf(self, framePoint);
  const Angle azimuth(kvr_swp_mi_lsm_atan2(direction.x, direction.z));
  // The absolute value keeps the angle between 0 and pi, so the radius is not negative.
  const int32_t radius = kvr_swp_mi_lsm_atan2(std::abs(direction.z), direction.y);
  return kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord(
      self, {multiply(azimuth.cosine, radius), multiply(azimuth.sine, radius)});
}
