// Points of the plane. The unit (whole pixels, Q15, radians) is the user's to state.
#pragma once

#include <cstdint>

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
