// A camera that turns about its optical centre moves its image by K R K^-1. These convert between that motion, the
// rotation matrix R and its angles.
//
// Angles are in radians: pan about the vertical axis, tilt about the horizontal one, roll about the optical one, and
// R = Rz(roll) Rx(tilt) Ry(pan). The angle of view is the diagonal one, in degrees. None of the conversions sets the
// `angle` field of a motion.
#pragma once

#include "panorama/solver/mvec8_real.h"

// The camera matrix K, in pixels.
struct CameraModel {
  double focal;
  double centreX;
  double centreY;
};

double diagonalOf(int32_t width, int32_t height);
CameraModel cameraModelOf(int32_t width, int32_t height, double angleOfView);

void kvr_swp_Mvec8Real_rotationFromAngles(std::span<double, 9> rotation, bool inverse, double pan, double tilt,
                                          double roll);

// The result has a diagonal of unit length.
LibraryStatus kvr_swp_Mvec8Real_setRotationAngle(kvr_swp_Mvec8Real* out, int32_t width, int32_t height, bool inverse,
                                                 double pan, double tilt, double roll, double angleOfView);
// The result has (m[0], m[1]) of unit length.
LibraryStatus kvr_swp_Mvec8Real_setRotationMatrix(kvr_swp_Mvec8Real* out, std::span<const double, 9> rotation,
                                                  int32_t width, int32_t height, bool inverse, double angleOfView);

LibraryStatus kvr_swp_Mvec8Real_estimateRotationMatrix(std::span<double, 9> rotation, const kvr_swp_Mvec8Real* motion,
                                                       int32_t width, int32_t height, double angleOfView);
// A singular motion gives zero angles and kErrorGeneral.
LibraryStatus kvr_swp_Mvec8Real_estimateRotationAngle(double* pan, double* tilt, double* roll,
                                                      const kvr_swp_Mvec8Real* motion, int32_t width, int32_t height,
                                                      double angleOfView);

namespace solver {

// f K R K^-1: the motion of a rotation, not normalised.
Matrix3 motionOf(const CameraModel& camera, std::span<const double, 9> r);

// K^-1 H K / f: the rotation behind a motion, at the motion's own scale.
Matrix3 unscaledRotation(const CameraModel& camera, const Matrix3& motion);

}  // namespace solver
