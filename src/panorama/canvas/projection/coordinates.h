// Q15 positions on frames and canvases, and the marker of a point that has none.
#pragma once

#include "core/numeric.h"
#include "core/point.h"
#include "core/rect.h"

// What a projection gives for a point without an image.
inline constexpr PointInt32 kInvalidPoint = {-(1 << 30), -(1 << 30)};

constexpr bool isValid(PointInt32 point) { return point.x != kInvalidPoint.x; }

namespace canvas {

// Pixels. No projection gives a position further from the origin.
inline constexpr double kPositionLimit = 32768;

// Saturates just short of the marker, so that the difference of two coordinates still fits 32 bits.
constexpr int32_t toCoordinate(int64_t value) {
  constexpr int32_t kLargest = -kInvalidPoint.x - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kLargest, kLargest));
}

constexpr PointInt32 scaled(PointInt32 point, int64_t factor) {
  return {toCoordinate(point.x * factor), toCoordinate(point.y * factor)};
}

// Canvas corners reach a little beyond the projections' limit, so these saturate at the ends of 32 bits only.
constexpr PointInt32 toQ15(int64_t x, int64_t y) {
  return {saturateToInt32(saturateToInt32(x) * int64_t{kQ15One}),
          saturateToInt32(saturateToInt32(y) * int64_t{kQ15One})};
}

constexpr PointInt32 centreQ15(const RectInt32& rect) {
  return {toCoordinate((int64_t{rect.left} + rect.right) * kQ15Half),
          toCoordinate((int64_t{rect.top} + rect.bottom) * kQ15Half)};
}

// False for NaN.
constexpr bool isWithinLimit(PointReal pixels) {
  return pixels.x >= -kPositionLimit && pixels.x <= kPositionLimit && pixels.y >= -kPositionLimit &&
         pixels.y <= kPositionLimit;
}

}  // namespace canvas
