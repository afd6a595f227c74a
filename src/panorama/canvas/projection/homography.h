// Motions as values, and points mapped through them.
#pragma once

#include "panorama/canvas/projection/coordinates.h"
#include "panorama/motion/estimator_util.h"
#include "panorama/solver/matrix3.h"

namespace canvas {

using solver::inverseOf;
using solver::product;

// The same motion for images `ratio` times larger, or that many times smaller.
inline kvr_swp_Mvec8Real enlarged(kvr_swp_Mvec8Real motion, double ratio) {
  kvr_swp_MotionEstimatorUtil_similarTransform(&motion, &motion, nullptr, false, ratio);
  return motion;
}

inline kvr_swp_Mvec8Real shrunk(kvr_swp_Mvec8Real motion, double ratio) {
  kvr_swp_MotionEstimatorUtil_similarTransform(&motion, &motion, nullptr, true, ratio);
  return motion;
}

// A mapped point before the perspective division.
struct Projected {
  PointReal numerator;
  double depth;

  constexpr PointReal point() const { return numerator / depth; }
  constexpr PointInt32 rounded() const { return {roundToInt32(point().x), roundToInt32(point().y)}; }
};

constexpr Projected project(const kvr_swp_Mvec8Real& motion, PointReal point) {
  const Vector3 mapped = solver::transformed(motion.m, {point.x, point.y, 1});
  return {{mapped[0], mapped[1]}, mapped[2]};
}

constexpr Projected project(const kvr_swp_Mvec8Real& motion, PointInt32 point) {
  return project(motion, toReal(point));
}

// A motion along one row of points, with the products of the row's y found once: each point gives the same doubles as
// project() would.
struct ProjectedRow {
  const Matrix3& m;
  Vector3 alongRow;

  constexpr ProjectedRow(const kvr_swp_Mvec8Real& motion, double y)
      : m(motion.m), alongRow{motion.m[1] * y, motion.m[4] * y, motion.m[7] * y} {}

  constexpr double depth(double x) const { return m[6] * x + alongRow[2] + m[8]; }
  constexpr PointReal numerator(double x) const {
    return {m[0] * x + alongRow[0] + m[2], m[3] * x + alongRow[1] + m[5]};
  }
  constexpr Projected at(double x) const { return {numerator(x), depth(x)}; }
};

}  // namespace canvas
