/*
 * Supplies the motion tests with a two-thread executor, a texture that can be shifted by fractions
 * of a pixel, and a measure of how far a motion strays from the truth.
 */
#pragma once

#include <cmath>

#include "concurrent/kvr_swp_parallel_executor.h"
#include "panorama/motion/estimator.h"
#include "support/placement.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"
#include "support/test_image.h"

struct TestExecutor : Scoped<kvr_swp_ParallelExecutor> {
  explicit TestExecutor(kvr_swp_Env* heap) : Scoped(heap) {
    threadCount = 2;
    pinToProcessors = false;
    EXPECT_EQ(kvr_swp_ParallelExecutor_init(this, 2, 16), kOk);
  }
};

// Smooth texture with corners everywhere, moved by (dx, dy).
inline TestImage wavyImage(int32_t width, int32_t height, double dx = 0, double dy = 0) {
  return greyImage(width, height, [=](int32_t column, int32_t row) {
    // The texture is sampled at the position less the shift, so what the base shows at x appears
    // here at x + dx. Values stay within 120 ± 90, which leaves room to brighten or invert them
    // without clipping.
    const double x = column - dx, y = row - dy;
    return std::lround(120 + 45 * std::sin(x * 0.57 + std::sin(y * 0.11)) +
                       45 * std::sin(y * 0.49 + std::sin(x * 0.13)));
  });
}

// The furthest that a motion puts any of nine points of an image from `truth(point)`, in pixels.
template <class Truth>
double worstError(const kvr_swp_Mvec8Real& transform, int32_t width, int32_t height, Truth truth) {
  double worst = 0;
  for (const double y : {0.1, 0.5, 0.9}) {
    for (const double x : {0.1, 0.5, 0.9}) {
      const PointReal point = {x * width, y * height}, error = solver::mapped(transform, point) - truth(point);
      // std::max(worst, NaN) would return worst and hide a mapping that yields no number, so NaN
      // counts as an infinite error.
      worst = std::isnan(error.x + error.y) ? INFINITY : std::max(worst, std::hypot(error.x, error.y));
    }
  }
  return worst;
}

inline double worstError(const kvr_swp_Mvec8Real& transform, int32_t width, int32_t height,
                         const kvr_swp_Mvec8Real& truth) {
  return worstError(transform, width, height, [&](PointReal point) { return solver::mapped(truth, point); });
}
