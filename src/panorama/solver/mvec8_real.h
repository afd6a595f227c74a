// The motion matrix: a homography that maps the points of one image into the coordinates of another.
#pragma once

#include <array>
#include <span>

#include "core/point.h"
#include "core/status.h"

using Matrix3 = std::array<double, 9>;  // Row-major.
using Vector3 = std::array<double, 3>;

inline constexpr Matrix3 kIdentityMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct kvr_swp_Mvec8Real {
  Matrix3 m;      // Of any scale: nothing keeps m[8] at 1.
  Vector3 angle;  // Pan, tilt and roll in radians where a rotation solver made the motion, otherwise zero.
};

inline constexpr kvr_swp_Mvec8Real kIdentityMotion = {kIdentityMatrix, {}};

// These return kErrorArgument, and write nothing, when a pointer is null.
LibraryStatus kvr_swp_Mvec8Real_setIdentity(kvr_swp_Mvec8Real* motion);

// Whole pixels and Q15 pixels. Results are rounded half away from zero, and saturate.
LibraryStatus kvr_swp_Mvec8Real_trans2D(const kvr_swp_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x,
                                        int32_t y);
LibraryStatus kvr_swp_Mvec8Real_trans2DF32(const kvr_swp_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x,
                                           int32_t y);
LibraryStatus kvr_swp_Mvec8Real_trans2DReal(const kvr_swp_Mvec8Real* motion, double* outX, double* outY, double x,
                                            double y);
// The matrix times a column vector, without the division.
LibraryStatus kvr_swp_Mvec8Real_trans3DReal(const kvr_swp_Mvec8Real* motion, double* outX, double* outY, double* outZ,
                                            double x, double y, double z);

// solver::invert and solver::product below, for records. In these three `out` may be an operand, and keeps its angles.
LibraryStatus kvr_swp_Mvec8Real_inv(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in);
LibraryStatus kvr_swp_Mvec8Real_mult(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* a, const kvr_swp_Mvec8Real* b);
// Scales the diagonal to unit length.
LibraryStatus kvr_swp_Mvec8Real_normalize(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in);

LibraryStatus kvr_swp_Mvec8Real_mult3x3(std::span<double, 9> out, std::span<const double, 9> a,
                                        std::span<const double, 9> b);

namespace solver {

// The one motion algebra: every product and inverse of motions in the library is one of these two.
// The product a x b maps a point through `b` first and then through `a`. It carries no angles.
kvr_swp_Mvec8Real product(const kvr_swp_Mvec8Real& a, const kvr_swp_Mvec8Real& b);
// In place, keeping the angles. A singular motion becomes the identity, whose angles are zero, and gives kErrorGeneral.
LibraryStatus invert(kvr_swp_Mvec8Real& motion);

// The identity for a singular motion.
inline kvr_swp_Mvec8Real inverseOf(kvr_swp_Mvec8Real motion) {
  invert(motion);
  return motion;
}

// Points mapped through a motion.

inline PointReal mapped(const kvr_swp_Mvec8Real& motion, PointReal point) {
  kvr_swp_Mvec8Real_trans2DReal(&motion, &point.x, &point.y, point.x, point.y);
  return point;
}

inline PointInt32 mappedPixel(const kvr_swp_Mvec8Real& motion, PointInt32 pixel) {
  kvr_swp_Mvec8Real_trans2D(&motion, &pixel.x, &pixel.y, pixel.x, pixel.y);
  return pixel;
}

inline PointInt32 mappedQ15(const kvr_swp_Mvec8Real& motion, PointInt32 position) {
  kvr_swp_Mvec8Real_trans2DF32(&motion, &position.x, &position.y, position.x, position.y);
  return position;
}

}  // namespace solver
