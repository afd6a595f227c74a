// The tables behind the fixed-point functions, worked out by the compiler.
#pragma once

#include <array>

#include "panorama/solver/fixed_math.h"
#include "panorama/solver/matrix3.h"

namespace solver {

// Power series, good to about 1e-15 over the ranges of the tables. They are far too slow to call at run time.
namespace series {

// first + first * ratio(1) + first * ratio(1) * ratio(2) + ...
constexpr double sum(double first, auto ratio) {
  double total = 0;
  for (double term = first, n = 1; total + term != total; term *= ratio(n++)) total += term;
  return total;
}

constexpr double sin(double x) {
  return sum(x, [x](double n) { return -x * x / (2 * n * (2 * n + 1)); });
}

constexpr double tan(double x) { return sin(x) / sin(kPi / 2 - x); }

constexpr double tanh(double x) {
  return 1 - 2 / (1 + sum(1, [x](double n) { return 2 * x / n; }));
}

constexpr double sqrt(double x) {
  double root = x + 1;
  for (double next = root / 2; x > 0 && next < root; next = (root + x / root) / 2) root = next;
  return x > 0 ? root : 0;
}

constexpr double asin(double x) {
  if (x > 0.5) return kPi / 2 - 2 * asin(sqrt((1 - x) / 2));
  return sum(x, [x](double n) { return square(x * (2 * n - 1)) / (2 * n * (2 * n + 1)); });
}

constexpr double log(double x) {
  if (x < 0.75) return log(x * 2) - std::numbers::ln2;
  if (x > 1.5) return log(x / 2) + std::numbers::ln2;
  const double z = (x - 1) / (x + 1);
  return sum(2 * z, [z](double n) { return z * z * (2 * n - 1) / (2 * n + 1); });
}

}  // namespace series

// A function at the Q15 arguments first, first + 2^stepShift, and so on.
template <int size, int32_t first, int stepShift>
struct FunctionTable {
  consteval explicit FunctionTable(double (*function)(double), int32_t one = kQ15One) {
    for (int i = 0; i < size; ++i) {
      values[i] = roundToInt32(function(static_cast<double>(first + (i << stepShift)) / kQ15One) * one);
    }
  }

  // Whether there is an entry at or before `x`, and one after it.
  static constexpr bool covers(int64_t x) { return x >= first && (x - first) >> stepShift < size - 1; }

  constexpr int32_t interpolate(int64_t x) const {
    constexpr int32_t kStep = 1 << stepShift;
    const int32_t index = (x - first) >> stepShift;
    const int32_t fraction = (x - first) & (kStep - 1);
    return (fraction * values[index + 1] + (kStep - fraction) * values[index]) >> stepShift;
  }

  std::array<int32_t, size> values{};
};

inline constexpr int kSineTableShift = 20;
inline constexpr int kSineStepShift = 7;
inline constexpr int32_t kSteepestAsin = 32750;

inline constexpr FunctionTable<805, 0, kSineStepShift> kSineTable(series::sin, 1 << kSineTableShift);
inline constexpr FunctionTable<352, 0, 7> kTanTable(series::tan);
inline constexpr FunctionTable<257, 0, 9> kTanhTable(series::tanh);
inline constexpr FunctionTable<251, 0, 7> kCoarseAsinTable(series::asin);
inline constexpr FunctionTable<95, 32000, 3> kFineAsinTable(series::asin);
inline constexpr FunctionTable<kQ15One - kSteepestAsin + 1, kSteepestAsin, 0> kFinestAsinTable(series::asin);
inline constexpr FunctionTable<1278, 256, 7> kLogTable(series::log);

// Entry b is the Q15 inverse square root of the smallest Q15 number of b bits.
inline constexpr auto kInverseRootSeeds = [] {
  std::array<int32_t, 34> seeds{};
  double seed = 1 << 23;
  for (int32_t& entry : seeds) {
    entry = roundToInt32(seed);
    seed /= std::numbers::sqrt2;
  }
  return seeds;
}();

}  // namespace solver
