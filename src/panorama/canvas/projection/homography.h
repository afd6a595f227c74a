// Motions as values, and points mapped through them.
#pragma once

#include "panorama/canvas/projection/coordinates.h"
#include "panorama/solver/matrix3.h"

namespace canvas {

using solver::inverseOf;

// Maps a point through `first` and then through `second`.
constexpr kvr_swp_Mvec8Real compose(const kvr_swp_Mvec8Real& second, const kvr_swp_Mvec8Real& first) {
  return {solver::product(second.m, first.m), {}};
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

// The same motion between images that are `ratio` times smaller.
kvr_swp_Mvec8Real reducedMotion(kvr_swp_Mvec8Real motion, double ratio);

}  // namespace canvas
