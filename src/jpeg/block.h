// The blocks of an MCU, and the order of their coefficients.
#pragma once

#include <array>
#include <cstdint>

#include "core/numeric.h"

namespace jpeg {

inline constexpr int kBlockSide = 8;
inline constexpr int kBlockSize = kBlockSide * kBlockSide;
inline constexpr int kMaxComponents = 3;
inline constexpr int kMaxComponentBlocks = 4;  // In one MCU.

inline constexpr uint32_t kSampleBits = 8;
inline constexpr int16_t kMidGrey = 128;  // The sample that the transforms see as zero.

// The coefficient of horizontal frequency u and vertical frequency v is at 8u + v. That is the transpose of the usual
// layout, which saves the inverse DCT one of its two transpositions.
using CoefficientBlock = std::array<int16_t, kBlockSize>;

// Where the k-th coefficient of the zigzag order lies. A damaged run that overshoots the block lands on its last
// coefficient.
inline constexpr auto kTransposedZigzag = [] {
  std::array<uint8_t, 2 * kBlockSize> positions{};
  positions.fill(kBlockSize - 1);
  auto next = positions.begin();
  for (int diagonal = 0; diagonal < 2 * kBlockSide - 1; ++diagonal) {
    for (int step = 0; step <= diagonal; ++step) {
      const int u = diagonal % 2 ? diagonal - step : step, v = diagonal - u;
      if (u < kBlockSide && v < kBlockSide) *next++ = static_cast<uint8_t>(kBlockSide * u + v);
    }
  }
  return positions;
}();

// The transforms of Arai, Agui and Nakajima leave each coefficient scaled by this factor, which the quantisation
// tables absorb.
inline constexpr int kAanScaleBits = 14;
constexpr int32_t aanScale(int position) {
  constexpr std::array<double, kBlockSide> kScales{1, 1.387039845322, 1.306562964876, 1.175875602419,
                                                   1, 0.785694958387, 0.541196100146, 0.275899379283};
  return roundToInt32(kScales[position / kBlockSide] * kScales[position % kBlockSide] * (1 << kAanScaleBits));
}

}  // namespace jpeg
