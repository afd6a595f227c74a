// Points of the plane. The unit (whole pixels, Q15, radians) is the user's to state.
#pragma once

#include <cstdint>

#include "core/numeric.h"

template <class T>
struct Point {
  T x;
  T y;

  friend constexpr bool operator==(Point a, Point b) = default;
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point point, T factor) { return {point.x * factor, point.y * factor}; }
  friend constexpr Point operator/(Point point, T divisor) { return {point.x / divisor, point.y / divisor}; }
};

using PointInt32 = Point<int32_t>;
using PointReal = Point<double>;

constexpr PointReal toReal(PointInt32 point) { return {static_cast<double>(point.x), static_cast<double>(point.y)}; }
constexpr PointInt32 truncated(PointReal point) { return {truncateToInt32(point.x), truncateToInt32(point.y)}; }

template <class T>
constexpr T squaredLength(Point<T> vector) {
  return square(vector.x) + square(vector.y);
}

// Between pixels and Q15 positions.

// For a pixel within kLargestQ15Side of the origin.
constexpr PointInt32 q15Of(PointInt32 pixel) { return {pixel.x << kQ15Shift, pixel.y << kQ15Shift}; }
constexpr PointInt32 truncateToQ15(PointReal pixels) { return truncated(pixels * kQ15One); }
// The pixel that holds a position.
constexpr PointInt32 pixelOf(PointInt32 q15) { return {q15.x >> kQ15Shift, q15.y >> kQ15Shift}; }
constexpr PointReal toPixels(PointInt32 q15) { return toReal(q15) / kQ15One; }
