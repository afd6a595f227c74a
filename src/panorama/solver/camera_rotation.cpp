/*
 * Turns camera angles or a rotation matrix into the motion of the image, and recovers either one
 * from such a motion. On the way out, three single-axis rotations are multiplied together,
 * motionOf wraps the product in the camera model, and the result is rescaled. On the way back, the
 * matrix route divides the camera out with unscaledRotation. The angle route instead inverts the
 * motion and follows two pixels through it: the centre gives pan and tilt, and its right-hand
 * neighbour gives the roll once those two are known. Both directions must be given the same image
 * size and angle of view to agree.
 */
#include "panorama/solver/camera_rotation.h"

#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/matrix3.h"

using namespace solver;

namespace {

// The values serve as coordinate indices in rotationAbout, so their order must stay x, y, z.
enum Axis { kHorizontal, kVertical, kOptical };

// The two coordinates after the axis, taken cyclically, span the plane that turns. For kVertical u
// is 2 and v is 0, so the sine lands in element 2, its negative in element 6, and the middle row
// and column stay those of the identity.
Matrix3 rotationAbout(Axis axis, double angle) {
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  Matrix3 rotation = kIdentityMatrix;
  rotation[3 * u + u] = rotation[3 * v + v] = kvr_swp_RawDouble_cos(angle);
  rotation[3 * v + u] = kvr_swp_RawDouble_sin(angle);
  rotation[3 * u + v] = -rotation[3 * v + u];
  return rotation;
}

// Where the inverse motion sends the image centre tells the pan and the tilt.
struct Heading {
  double pan;
  double tilt;
  double height;  // Of that point, measured from the centre when it is not at infinity.
};

// Takes the mapped centre in homogeneous form. For a pure rotation its ray is proportional to
// (-sin(pan) cos(tilt), sin(tilt), cos(pan) cos(tilt)), which is where the minus sign before the
// horizontal part comes from.
Heading headingOf(const CameraModel& camera, const Vector3& centre) {
  // The ray is square to the optical axis here, so dividing by the third element is impossible and
  // the direction itself is used.
  if (magnitude(centre[2]) < kVanishing) {
    const double sine = std::clamp(centre[1] / kvr_swp_RawDouble_sqrt(dot(centre, centre)), -1.0, 1.0);
    return {kvr_swp_RawDouble_atan2(-centre[0], centre[2]), kvr_swp_RawDouble_asin(sine), centre[1]};
  }
  const double u = centre[0] / centre[2] - camera.centreX;
  const double v = centre[1] / centre[2] - camera.centreY;
  // A negative third element means that the ray points backwards and that the division has flipped
  // u, so both arguments change sign. With u equal to the focal length, the pan is -45 degrees in
  // front and 135 degrees behind.
  const double pan =
      centre[2] > 0 ? kvr_swp_RawDouble_atan2(-u, camera.focal) : kvr_swp_RawDouble_atan2(u, -camera.focal);
  // The ray's depth after the pan is applied, equal to focal / cos(pan). Behind the camera it is
  // negative, and v is flipped as well, so v / depth still has the sign of the tilt.
  const double depth = camera.focal * kvr_swp_RawDouble_cos(pan) - u * kvr_swp_RawDouble_sin(pan);
  return {pan, magnitude(depth) >= kVanishing ? kvr_swp_RawDouble_atan(v / depth) : kvr_swp_RawDouble_atan2(v, 0), v};
}

// Where it sends the pixel to the right of the centre then tells the roll.
double rollOf(const CameraModel& camera, const Heading& heading, const Vector3& neighbour) {
  if (magnitude(neighbour[2]) < kVanishing) return heading.height > neighbour[1] ? kPi / 2 : -kPi / 2;
  Matrix3 rotation;
  kvr_swp_Mvec8Real_rotationFromAngles(rotation, false, heading.pan, heading.tilt, 0);
  // With pan and tilt applied, only the roll separates this ray from the pixel's own, leaving it
  // proportional to (cos(roll), -sin(roll), focal).
  const Vector3 ray = transformed(rotation, {neighbour[0] / neighbour[2] - camera.centreX,
                                             neighbour[1] / neighbour[2] - camera.centreY, camera.focal});
  return neighbour[2] > 0 ? kvr_swp_RawDouble_atan2(-ray[1], ray[0]) : kvr_swp_RawDouble_atan2(ray[1], -ray[0]);
}

}  // namespace

// The squares are taken in double, because a side of 50000 squared would already overflow 32 bits.
double diagonalOf(int32_t width, int32_t height) {
  return kvr_swp_RawDouble_sqrt(square<double>(width) + square<double>(height));
}

// Half the diagonal is seen under half the angle of view. An image of 3000 by 4000 at 90 degrees
// has a diagonal of 5000 and so a focal length of 2500, with its centre at (1500, 2000). The angle
// must lie strictly between 0 and 180 degrees.
CameraModel cameraModelOf(int32_t width, int32_t height, double angleOfView) {
  return {diagonalOf(width, height) / 2 / kvr_swp_RawDouble_tan(toRadians(angleOfView) / 2), width * 0.5, height * 0.5};
}

// The factor f cancels the division in K^-1, so the product is written out without dividing. The
// identity rotation gives f times the identity matrix.
Matrix3 solver::motionOf(const CameraModel& camera, std::span<const double, 9> r) {
  const auto [f, cx, cy] = camera;
  const double last = f * r[8] - cx * r[6] - cy * r[7];
  const double shiftX = f * (f * r[2] - cx * r[0] - cy * r[1]) + cx * last;
  const double shiftY = f * (f * r[5] - cx * r[3] - cy * r[4]) + cy * last;
  return {f * r[0] + cx * r[6],
          f * r[1] + cx * r[7],
          shiftX,  //
          f * r[3] + cy * r[6],
          f * r[4] + cy * r[7],
          shiftY,  //
          r[6],
          r[7],
          last};
}

// Solves the equations of motionOf for r, third row first because the other two need it. A motion
// of f times the identity gives back the identity.
Matrix3 solver::unscaledRotation(const CameraModel& camera, const Matrix3& motion) {
  const auto [f, cx, cy] = camera;
  const Matrix3& h = motion;
  Matrix3 r;
  r[6] = h[6];
  r[7] = h[7];
  r[8] = (cx * h[6] + h[8] + cy * h[7]) / f;
  // Equal to h[8] apart from rounding.
  const double last = f * r[8] - cx * h[6] - cy * h[7];
  for (const int row : {0, 3}) {
    const double centre = row == 0 ? cx : cy;
    r[row] = (h[row] - centre * h[6]) / f;
    r[row + 1] = (h[row + 1] - centre * h[7]) / f;
    // Uses the two elements just found in this row, so it has to come last.
    r[row + 2] = ((h[row + 2] - centre * last) / f + cx * r[row] + cy * r[row + 1]) / f;
  }
  return r;
}

// The inverse of a product reverses its factors as well as negating the angles, hence Ry Rx Rz in
// place of Rz Rx Ry.
void kvr_swp_Mvec8Real_rotationFromAngles(std::span<double, 9> rotation, bool inverse, double pan, double tilt,
                                          double roll) {
  const double sign = inverse ? -1 : 1;
  const Matrix3 y = rotationAbout(kVertical, sign * pan);
  const Matrix3 x = rotationAbout(kHorizontal, sign * tilt);
  const Matrix3 z = rotationAbout(kOptical, sign * roll);
  kvr_swp_Mvec8Real_mult3x3(rotation, inverse ? y : z, product(x, inverse ? z : y));
}

LibraryStatus kvr_swp_Mvec8Real_setRotationAngle(kvr_swp_Mvec8Real* out, int32_t width, int32_t height, bool inverse,
                                                 double pan, double tilt, double roll, double angleOfView) {
  if (!out) return kErrorArgument;
  Matrix3 rotation;
  kvr_swp_Mvec8Real_rotationFromAngles(rotation, inverse, pan, tilt, roll);
  out->m = motionOf(cameraModelOf(width, height, angleOfView), rotation);
  return kvr_swp_Mvec8Real_normalize(out, out);
}

LibraryStatus kvr_swp_Mvec8Real_setRotationMatrix(kvr_swp_Mvec8Real* out, std::span<const double, 9> rotation,
                                                  int32_t width, int32_t height, bool inverse, double angleOfView) {
  if (!out) return kErrorArgument;
  out->m = motionOf(cameraModelOf(width, height, angleOfView), rotation);
  if (inverse) kvr_swp_Mvec8Real_inv(out, out);
  // A homography keeps its mapping under any common factor, so all nine coefficients are divided
  // by the same length.
  const double length = kvr_swp_RawDouble_sqrt(square(out->m[0]) + square(out->m[1]));
  for (double& coefficient : out->m) coefficient /= length;
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_estimateRotationMatrix(std::span<double, 9> rotation, const kvr_swp_Mvec8Real* motion,
                                                       int32_t width, int32_t height, double angleOfView) {
  const Matrix3 r = unscaledRotation(cameraModelOf(width, height, angleOfView), motion->m);
  // The columns of a rotation have unit length, so the third one supplies the scale. The length is
  // positive, so a motion of negative scale yields a negated matrix.
  const double length = kvr_swp_RawDouble_sqrt(square(r[2]) + square(r[5]) + square(r[8]));
  std::ranges::transform(r, rotation.begin(), [length](double element) { return element / length; });
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_estimateRotationAngle(double* pan, double* tilt, double* roll,
                                                      const kvr_swp_Mvec8Real* motion, int32_t width, int32_t height,
                                                      double angleOfView) {
  if (!pan || !tilt || !roll || !motion) return kErrorArgument;
  const CameraModel camera = cameraModelOf(width, height, angleOfView);
  kvr_swp_Mvec8Real inverse;
  // The status is held back until the end, so the three outputs are written even when the
  // inversion fails.
  const LibraryStatus status = kvr_swp_Mvec8Real_inv(&inverse, motion);
  const Heading heading = headingOf(camera, transformed(inverse.m, {camera.centreX, camera.centreY, 1}));
  *pan = heading.pan;
  *tilt = heading.tilt;
  *roll = rollOf(camera, heading, transformed(inverse.m, {camera.centreX + 1, camera.centreY, 1}));
  return status;
}
