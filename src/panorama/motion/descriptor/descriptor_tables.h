// The descriptor's constant tables, worked out by the compiler.
#pragma once

#include "core/series.h"
#include "panorama/motion/descriptor/feat_vector.h"

namespace motion {

inline constexpr int32_t kDegreesInTurn = 360;

template <double (*function)(double)>
inline constexpr auto kByDegree = [] {
  std::array<float, kDegreesInTurn> table{};
  for (int degrees = 0; degrees < kDegreesInTurn; ++degrees) table[degrees] = function(toRadians(degrees));
  return table;
}();

// Two indices into a feature's values, with a > b.
struct ValuePair {
  uint8_t a, b;
};

inline constexpr int kSignatureWordBits = 32;

// The pairs behind the signature's bits, most significant first. No pair occurs twice. Stored signatures can only be
// compared with new ones while this table stays as it is.
inline constexpr auto kSignaturePairs = [] {
  std::array<ValuePair, kSignatureWords* kSignatureWordBits> pairs = {
      {{124, 61}, {70, 18}, {108, 86}, {123, 11}, {122, 110}, {91, 56}, {115, 108}, {92, 45}}};
  constexpr ValuePair kStartOfSecondWord[] = {{71, 19}, {106, 32}, {56, 54}, {106, 64}};
  std::copy_n(kStartOfSecondWord, std::size(kStartOfSecondWord), pairs.begin() + kSignatureWordBits);

  bool taken[kFeatValueCount][kFeatValueCount] = {};
  for (const ValuePair& pair : pairs) taken[pair.a][pair.b] = true;
  uint32_t state = 1;
  const auto drawIndex = [&state] {
    for (;;) {
      state = state * 1664525 + 1013904223;
      const uint8_t index = state >> 25;
      if (index != 1 && index != 3 && (index < 5 || index > 7)) return index;
    }
  };
  for (ValuePair& pair : pairs) {
    if (pair.a != 0) continue;
    while (pair.a <= pair.b || taken[pair.a][pair.b]) pair = {drawIndex(), drawIndex()};
    taken[pair.a][pair.b] = true;
  }
  return pairs;
}();

// One of 16 by 16 evenly spaced places in a descriptor's window.
struct SamplePosition {
  float x, y;       // From -1 to 1.
  int32_t weight;   // Gaussian, in Q8.
  int32_t binBase;  // The first value of the cell that it lies in.
};

inline constexpr auto kSamplePositions = [] {
  constexpr int kSide = 16;
  constexpr int kCellSide = kSide / kCellsPerSide;
  std::array<std::array<SamplePosition, kSide>, kSide> table{};
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      const float x = (2.0f * column + 1) / kSide - 1;
      const float y = (2.0f * row + 1) / kSide - 1;
      table[row][column] = {x, y, truncateToInt32(256 * series::exp(-x * x - y * y)),
                            (row / kCellSide * kCellsPerSide + column / kCellSide) * kBinsPerCell};
    }
  }
  return table;
}();

}  // namespace motion
