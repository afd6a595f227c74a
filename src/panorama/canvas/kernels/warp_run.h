// The warp of eight neighbouring 4:2:0 semi-planar pixels at once. It gives the bytes that they get one by one.
#pragma once

#include "panorama/canvas/kernels/warp_stepping.h"

namespace canvas {

inline constexpr int32_t kRunLength = 8;

// A run starts on an even column, and its samples lie at least three pixels from the source's far edges.
template <uint32_t options>
class WarpRun {
 public:
  using Source = Pixels<Semiplanar420, const uint8_t>;
  using I16x8 = simd::I16x8;
  using I32x4 = simd::I32x4;

  WarpRun(const WarpRow& row, int32_t x) : row_(row), x_(x) {
    if constexpr (options & kWarpBlend) {
      alpha_ = clampLanes(wholePart(row.alpha, kAlphaShift), 0, kOpaque);
    }
  }

  // Marks the run's pixels in the coverage mask and returns how many were new. Those are then drawn opaque.
  int32_t cover(uint8_t* mask) {
    const I16x8 fresh = simd::widenLow(simd::loadLow(mask)) == 0;
    const int32_t count = -simd::sum(simd::multiplyAddPairs(fresh, I16x8{} + 1));
    // A full cell's mask is shared between threads, and so is never written.
    if (count != 0) std::memset(mask, 1, kRunLength);
    alpha_ = fresh ? I16x8{} + kOpaque : alpha_;
    return count;
  }

  void drawLuma(uint8_t* out, const Source& source) const {
    const I32x4 x[] = {positions(row_.x, x_), positions(row_.x, x_ + 4)};
    const I32x4 y[] = {positions(row_.y, x_), positions(row_.y, x_ + 4)};
    const int32_t pitch = source.pitch(0);
    const I32x4 at[] = {(y[0] >> kQ15Shift) * pitch + (x[0] >> kQ15Shift),
                        (y[1] >> kQ15Shift) * pitch + (x[1] >> kQ15Shift)};
    const auto tapsFrom = [&at](const uint8_t* base) {
      const simd::U16x8 pairs = simd::gatherPairs(base, at[0], at[1]);
      return Taps{simd::as<I16x8>(pairs & 0xFF), simd::as<I16x8>(pairs >> 8)};
    };
    const I16x8 samples =
        sample(tapsFrom, source.group(0, 0, 0), pitch, simd::narrow(x[0] & kFractionMask, x[1] & kFractionMask),
               simd::narrow(y[0] & kFractionMask, y[1] & kFractionMask));
    write(out, samples, wholePart(row_.offset[0], kQ15Shift), alpha_, kLumaFloor);
  }

  // The four pairs of the run's even pixels, the two bytes of a pair in neighbouring lanes.
  void drawChroma(uint8_t* out, const Source& source) const {
    const I32x4 x = positions(row_.x, x_, 2), y = positions(row_.y, x_, 2);
    const int32_t pitch = source.pitch(1);
    const I32x4 at = (y >> (kQ15Shift + 1)) * pitch + ((x >> kQ15Shift) & ~1);
    const auto tapsFrom = [at](const uint8_t* base) {
      const simd::U8x16 quads = simd::gatherQuads(base, at);
      constexpr uint8_t z = simd::kZeroIndex;
      return Taps{
          simd::as<I16x8>(simd::lookup(quads, simd::U8x16{0, z, 1, z, 4, z, 5, z, 8, z, 9, z, 12, z, 13, z})),
          simd::as<I16x8>(simd::lookup(quads, simd::U8x16{2, z, 3, z, 6, z, 7, z, 10, z, 11, z, 14, z, 15, z}))};
    };
    const I16x8 samples = sample(tapsFrom, source.group(1, 0, 0), pitch, chromaWeights(x), chromaWeights(y));
    const I16x8 offsets = interleaveOffsets(row_.offset[1].fourAt(x_, 2), row_.offset[2].fourAt(x_, 2));
    write(out, samples, offsets, evenLanesTwice(alpha_), 0);
  }

 private:
  struct Taps {
    I16x8 left, right;
  };

  static I16x8 clampLanes(I16x8 lanes, int16_t low, int16_t high) {
    return simd::min(simd::max(lanes, I16x8{} + low), I16x8{} + high);
  }

  // Clamped because truncated steps can undershoot the first row or column.
  static I32x4 positions(const Ramp& ramp, int32_t x, uint32_t stride = 1) {
    return simd::max(ramp.fourAt(x, stride), I32x4{});
  }

  I16x8 wholePart(const Ramp& ramp, int shift) const {
    return simd::narrow(ramp.fourAt(x_) >> shift, ramp.fourAt(x_ + 4) >> shift);
  }

  // An even pixel shares its chroma with the next, so only an odd one has anything to interpolate.
  static I16x8 chromaWeights(I32x4 positions) {
    return evenLanesTwice(simd::as<I16x8>(simd::max((positions & (2 * kQ15One - 1)) - kQ15One, I32x4{})));
  }

  static I16x8 interpolate(I16x8 first, I16x8 second, I16x8 weight) {
    return first + simd::multiplyQ15(second - first, weight);
  }

  static I16x8 sample(auto tapsFrom, const uint8_t* plane, int32_t pitch, I16x8 weightX, I16x8 weightY) {
    const Taps upper = tapsFrom(plane);
    if constexpr (options & kWarpNearest) return upper.left;
    const Taps lower = tapsFrom(plane + pitch);
    return interpolate(interpolate(upper.left, upper.right, weightX), interpolate(lower.left, lower.right, weightX),
                       weightY);
  }

  static void write(uint8_t* out, I16x8 samples, I16x8 offsets, I16x8 alpha, int16_t lowest) {
    if constexpr (options & kWarpOffset) samples = clampLanes(simd::addSaturated(samples, offsets), 0, UINT8_MAX);
    if constexpr (options & kWarpBlend) {
      const I16x8 under = simd::widenLow(simd::loadLow(out));
      samples = under + (((samples - under) * alpha) >> kOpaqueShift);
    }
    samples = simd::max(samples, I16x8{} + lowest);
    simd::storeLow(out, simd::narrow(samples, samples));
  }

  const WarpRow& row_;
  int32_t x_;
  I16x8 alpha_{};
};

}  // namespace canvas
