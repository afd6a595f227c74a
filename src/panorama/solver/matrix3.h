// 3x3 matrices and 3-vectors as values.
#pragma once

#include <limits>

#include "core/numeric.h"
#include "panorama/solver/mvec8_real.h"

namespace solver {

// A determinant or a divisor of smaller magnitude counts as zero.
inline constexpr double kVanishing = 1e-16;

constexpr double magnitude(double value) { return value < 0 ? -value : value; }
// A NaN fails the comparison too, so it counts as not finite.
constexpr bool isFinite(double value) { return magnitude(value) <= std::numeric_limits<double>::max(); }

// Rejects NaN and infinity as well as values too close to zero.
constexpr bool isUsableDivisor(double value, double smallest = kVanishing) {
  return isFinite(value) && magnitude(value) >= smallest;
}

template <size_t size>
constexpr double dot(const std::array<double, size>& a, const std::array<double, size>& b) {
  double sum = 0;
  for (size_t i = 0; i < size; ++i) sum += a[i] * b[i];
  return sum;
}

// The array is taken by value, so the caller's own stays unchanged.
template <size_t size>
constexpr std::array<double, size> scaled(std::array<double, size> values, double factor) {
  for (double& value : values) value *= factor;
  return values;
}

// For a homography the result is homogeneous: the caller divides by the third element and must
// handle the case where that is zero.
constexpr Vector3 transformed(const Matrix3& m, const Vector3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

constexpr Matrix3 transposed(const Matrix3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

// Matrices are stored row by row. The result is built separately, so it may be assigned to either
// operand.
constexpr Matrix3 product(std::span<const double, 9> a, std::span<const double, 9> b) {
  Matrix3 result{};
  for (int row = 0; row < 9; row += 3) {
    for (int column = 0; column < 3; ++column) {
      result[row + column] = a[row] * b[column] + a[row + 1] * b[3 + column] + a[row + 2] * b[6 + column];
    }
  }
  return result;
}

// The inverse times the determinant. As a homography it maps points just as the inverse does.
constexpr Matrix3 adjugate(const Matrix3& m) {
  // Nothing is divided, so a singular matrix is accepted. The diagonal matrix (2, 3, 4) gives the
  // diagonal (12, 8, 6), its inverse times 24.
  return {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
          m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
          m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
}

constexpr double determinant(const Matrix3& m) {
  const Matrix3 cofactors = adjugate(m);
  // Expands along the third column, whose cofactors form the last row of the adjugate.
  return m[2] * cofactors[6] + m[5] * cofactors[7] + m[8] * cofactors[8];
}

}  // namespace solver
