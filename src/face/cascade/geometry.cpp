/*
 * Works out, for one scale and orientation, where the base window's points fall in the integral
 * image, so that a feature trained upright can be read in all eight orientations.
 */
#include "face/cascade/geometry.h"

#include "core/point.h"

namespace face {
namespace {

// The point of the upright base window that a point of the oriented one reads.
constexpr PointInt32 orient(PointInt32 point, int32_t orientation) {
  if (orientation >= kTurnCount) point.x = kBaseWindow - point.x;
  for (int32_t turn = 0; turn < orientation % kTurnCount; ++turn) point = {point.y, kBaseWindow - point.x};
  return point;
}

}  // namespace

Geometry::Geometry(const kvr_swp_FaceFinderScTbl& scale, int32_t orientation) {
  // Three points fix the whole mapping: in orientation 1 the x axis becomes (0, -1) and the y axis
  // (1, 0).
  const PointInt32 origin = orient({0, 0}, orientation), xAxis = orient({1, 0}, orientation) - origin,
                   yAxis = orient({0, 1}, orientation) - origin;
  // The sums are each 1 or -1. They differ when just one axis runs backwards; with both backwards
  // the signs cancel.
  negated_ = xAxis.x + xAxis.y != yAxis.x + yAxis.y;
  for (int32_t y = 0; y < kBasePoints; ++y) {
    for (int32_t x = 0; x < kBasePoints; ++x) {
      const PointInt32 read = origin + xAxis * x + yAxis * y;
      point_[y][x] = scale.at(read.x, read.y);
    }
  }
  for (int32_t count = 0; count < kBasePoints; ++count) {
    const int32_t right = scale.at(count, 0), down = scale.at(0, count);
    alongX_[count] = xAxis.x * right + xAxis.y * down;
    alongY_[count] = yAxis.x * right + yAxis.y * down;
    length_[count] = right;
  }
}

}  // namespace face
