// Sampling the copies of the stills that the seams are cut between.
#pragma once

#include "core/simd.h"
#include "image/kvr_swp_image.h"
#include "panorama/canvas/kernels/family.h"

namespace canvas {

// The colour of a YUV444_YUV image between four of its pixels, in 8-bit fractions of a pixel. The position is Q15, and
// short of the last row and column. Each row's pair of pixels is read as eight bytes, the two beyond it lying in the
// other row.
inline Components interpolateColour(const kvr_swp_Image* image, PointInt32 position) {
  using simd::I16x8, simd::I32x4, simd::U8x16;
  constexpr int kFractionBits = 8;
  constexpr int32_t kOne = 1 << kFractionBits;
  constexpr uint8_t kZero = simd::kZeroIndex;
  const PointInt32 pixel = pixelOf(position);
  const int32_t fx = (position.x >> (kQ15Shift - kFractionBits)) & (kOne - 1);
  const int32_t fy = (position.y >> (kQ15Shift - kFractionBits)) & (kOne - 1);
  const uint8_t* upper = rowOf(image, pixel.y) + kComponentCount * pixel.x;
  const uint8_t* lower = upper + image->pitch[0];
  const auto rows = simd::as<U8x16>(simd::U64x2{loadUnaligned<uint64_t>(upper), loadUnaligned<uint64_t>(lower - 2)});
  // Each channel's left and right samples, side by side in 16 bits. The lower row's were read from two bytes before.
  constexpr uint8_t kLowerPair = sizeof(uint64_t) + 2;
  const auto pairs = [rows](uint8_t first) {
    const auto at = [first](int channel, int right) {
      return static_cast<uint8_t>(first + channel + kComponentCount * right);
    };
    return simd::as<I16x8>(simd::lookup(rows, U8x16{at(0, 0), kZero, at(0, 1), kZero, at(1, 0), kZero, at(1, 1), kZero,
                                                    at(2, 0), kZero, at(2, 1), kZero, kZero, kZero, kZero, kZero}));
  };
  const auto weightsX = simd::as<I16x8>(I32x4{} + ((kOne - fx) | fx << 16));
  const I32x4 across = simd::multiplyAddPairs(pairs(0), weightsX);
  const I32x4 below = simd::multiplyAddPairs(pairs(kLowerPair), weightsX);
  const I32x4 channels = ((kOne - fy) * across + fy * below) >> 2 * kFractionBits;
  return {channels[0], channels[1], channels[2]};
}

}  // namespace canvas
