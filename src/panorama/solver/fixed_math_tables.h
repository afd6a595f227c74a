// The tables behind the fixed-point functions, worked out by the compiler.
#pragma once

#include <array>

#include "core/series.h"

namespace solver {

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

// Entry b is the Q15 inverse square root of 2^(b - 1).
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
