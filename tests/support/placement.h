// Motions with a known meaning, for placing frames on a canvas.
#pragma once

#include "panorama/solver/matrix3.h"
#include "support/simulated_camera.h"

// Adds (dx, dy) to a point. As a frame's motion it puts the frame's corner at (-dx, -dy).
constexpr kvr_swp_Mvec8Real shiftBy(double dx, double dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}, {}}; }

// From the pixels of the unturned camera to those of the turned one, about the point (width / 2, height / 2).
inline kvr_swp_Mvec8Real motionOfTurn(const SimulatedCamera& camera, const Rotation& rotation) {
  const double f = camera.focalLength(), x = camera.width / 2.0, y = camera.height / 2.0;
  const Matrix3 toPixels = {f, 0, x, 0, f, y, 0, 0, 1};
  const Matrix3 toRays = {1 / f, 0, -x / f, 0, 1 / f, -y / f, 0, 0, 1};
  return {solver::product(toPixels, solver::product(solver::transposed(rotation), toRays)), {}};
}
