// Which coefficients of a block are not zero, as 64 flags in zigzag order: what both Huffman coders walk.
#pragma once

#include "core/simd.h"
#include "jpeg/block.h"

namespace jpeg {

namespace zigzag_mask {

// Element [to][from] picks, from quarter `from` of a block's 64 flags, those of quarter `to` of the zigzag order.
inline constexpr int kQuarters = 4, kQuarterSize = kBlockSize / kQuarters;
inline constexpr auto kLookups = [] {
  std::array<std::array<std::array<uint8_t, kQuarterSize>, kQuarters>, kQuarters> lookups{};
  for (int k = 0; k < kBlockSize; ++k) {
    for (int from = 0; from < kQuarters; ++from) {
      const int position = kTransposedZigzag[k];
      lookups[k / kQuarterSize][from][k % kQuarterSize] =
          position / kQuarterSize == from ? position % kQuarterSize : simd::kZeroIndex;
    }
  }
  return lookups;
}();

}  // namespace zigzag_mask

// Bit k is set when the k-th coefficient of the zigzag order is not zero.
inline uint64_t findNonZero(const CoefficientBlock& block) {
  using namespace zigzag_mask;
  std::array<simd::U8x16, kQuarters> zigzag{};
#pragma GCC unroll 4
  for (int from = 0; from < kQuarters; ++from) {
    const int16_t* quarter = &block[kQuarterSize * from];
    const auto isZero = simd::as<simd::U8x16>(
        simd::narrowSigned(simd::load<simd::I16x8>(quarter), simd::load<simd::I16x8>(quarter + kBlockSide)) == 0);
#pragma GCC unroll 4
    for (int to = 0; to < kQuarters; ++to) zigzag[to] |= simd::lookup(isZero, simd::load(kLookups[to][from].data()));
  }
  return ~simd::bitMask(zigzag);
}

}  // namespace jpeg
