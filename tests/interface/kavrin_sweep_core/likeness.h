// How well an image of the library's shows the simulated camera's scene.
#pragma once

#include <cmath>

#include "core/numeric.h"
#include "core/rect.h"
#include "support/capture.h"
#include "support/pixels.h"

// The correlation between a rectangle of an image and the scene, where `origin` shows the first frame's centre, the
// frames are turned clockwise by `rotation` degrees and the canvas is a cylinder or a plane of the given focal length.
struct Likeness {
  const kvr_swp_Image& image;
  RectInt32 rect;
  double focal;
  int32_t rotation = 0;
  WideShotProjection projection = KAVRIN_PROJECTION_CYLINDRICAL;

  Direction directionAt(PointReal pixel) const {
    const auto [u, v] = pixel / focal;
    Direction ray = {std::sin(u) * std::cos(v), std::sin(v), std::cos(u) * std::cos(v)};
    if (projection == KAVRIN_PROJECTION_PERSPECTIVE) ray = {u, v, 1};
    if (projection == KAVRIN_PROJECTION_ALONG_SWEEP)
      ray = {std::sin(u), std::cos(u) * std::sin(v), std::cos(u) * std::cos(v)};
    for (int32_t turn = 0; turn < rotation; turn += 90) ray = {ray.y, -ray.x, ray.z};
    return ray;
  }

  double at(PointInt32 origin) const {
    double count = 0, sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    for (int32_t y = rect.top; y < rect.bottom; y += 13) {
      for (int32_t x = rect.left; x < rect.right; x += 13) {
        const SceneColour colour = texturedSphere(directionAt(toReal(PointInt32{x, y} - origin)));
        const double a = greyAt(image, x, y);
        const double b = isRgb(image.format) ? colour.g : colour.luma();
        count += 1, sumA += a, sumB += b, sumAA += a * a, sumBB += b * b, sumAB += a * b;
      }
    }
    return (count * sumAB - sumA * sumB) / std::sqrt((count * sumAA - sumA * sumA) * (count * sumBB - sumB * sumB));
  }

  // Allows for the rounding of the window.
  double near(PointInt32 origin) const {
    double best = 0;
    for (const int32_t dy : {-1, 0, 1}) {
      for (const int32_t dx : {-1, 0, 1}) best = std::max(best, at(origin + PointInt32{dx, dy}));
    }
    return best;
  }
};

// An exact panorama scores about 0.96, and one that has slipped by two pixels less than this.
inline constexpr double kShowsTheScene = 0.9;

// For a panorama that runs to the right from a level first frame.
inline double likenessOfRightSweep(Capture& capture) {
  const kvr_swp_Image image = capture.panorama();
  return Likeness{image, capture.clippingRect(), capture.stillCamera.focalLength()}.near(
      {capture.param.still_width / 2, image.height / 2});
}
