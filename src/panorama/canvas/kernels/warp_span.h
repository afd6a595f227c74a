// The warp of 4:2:0 semi-planar pixels in runs of eight. It gives the bytes that they get one by one.
#pragma once

#include "panorama/canvas/kernels/warp_stepping.h"

namespace canvas {

inline constexpr int32_t kRunLength = 8;
inline constexpr int32_t kMaxRunsPerSpan = 8;

// Neighbouring runs of one row. They start on an even column, and all their samples keep the source's margin.
//
// Each stage goes over the whole span before the next, which keeps the chains of dependent instructions short.
template <uint32_t options>
class WarpSpan {
 public:
  using Source = Pixels<Semiplanar420, const uint8_t>;

  WarpSpan(const WarpRow& row, int32_t x, int32_t runs) : row_(row), x_(x), runs_(runs) {
    if constexpr (options & kWarpBlend) {
      Stepping alphas(row.alpha, x);
      forEachRun([&](int32_t run, int32_t) {
        const I32x4 first = alphas.next();
        alpha_[run] = clampLanes(simd::narrow(first >> kAlphaShift, alphas.next() >> kAlphaShift), 0, kOpaque);
      });
    }
  }

  // Marks the span in its row of the coverage mask and returns how many pixels were new. Those are then drawn opaque.
  int32_t cover(uint8_t* mask) {
    I16x8 counts{};
    forEachRun([&](int32_t run, int32_t x) {
      const I16x8 fresh = simd::widenLow(simd::loadLow(mask + x)) == 0;
      counts -= fresh;
      if constexpr (options & kWarpBlend) alpha_[run] = simd::max(alpha_[run], fresh & kOpaque);
    });
    const int32_t count = simd::sum(simd::multiplyAddPairs(counts, I16x8{} + 1));
    // A full cell's mask is shared between threads, and so is never written.
    if (count != 0) forEachRun([&](int32_t, int32_t x) { std::memset(mask + x, 1, kRunLength); });
    return count;
  }

  void drawLuma(uint8_t* out, const Source& source) const {
    const int32_t pitch = source.pitch(0);
    Location locations[kMaxRunsPerSpan];
    Stepping xs(row_.x, x_), ys(row_.y, x_);
    forEachRun([&](int32_t run, int32_t) {
      const I32x4 x[] = {xs.positions(), xs.positions()};
      const I32x4 y[] = {ys.positions(), ys.positions()};
      locations[run] = {
          {(y[0] >> kQ15Shift) * pitch + (x[0] >> kQ15Shift), (y[1] >> kQ15Shift) * pitch + (x[1] >> kQ15Shift)},
          simd::narrow(x[0] & kQ15FractionMask, x[1] & kQ15FractionMask),
          simd::narrow(y[0] & kQ15FractionMask, y[1] & kQ15FractionMask)};
    });
    I16x8 samples[kMaxRunsPerSpan];
    forEachRun([&](int32_t run, int32_t) { samples[run] = sample(lumaTaps, source, 0, locations[run]); });
    Stepping offsets(row_.offset[0], x_);
    forEachRun([&](int32_t run, int32_t x) {
      const I32x4 first = offsets.next();
      write(out + x, samples[run], simd::narrow(first >> kQ15Shift, offsets.next() >> kQ15Shift), run, false);
    });
  }

  // The pairs of the even pixels, the two bytes of a pair in neighbouring lanes.
  void drawChroma(uint8_t* out, const Source& source) const {
    Location locations[kMaxRunsPerSpan];
    Stepping xs(row_.x, x_, 2), ys(row_.y, x_, 2);
    forEachRun([&](int32_t run, int32_t) {
      const I32x4 x = xs.positions(), y = ys.positions();
      locations[run].at[0] = (y >> (kQ15Shift + 1)) * source.pitch(1) + ((x >> kQ15Shift) & ~1);
      locations[run].weightX = chromaWeights(x);
      locations[run].weightY = chromaWeights(y);
    });
    I16x8 samples[kMaxRunsPerSpan];
    forEachRun([&](int32_t run, int32_t) { samples[run] = sample(chromaTaps, source, 1, locations[run]); });
    Stepping us(row_.offset[1], x_, 2), vs(row_.offset[2], x_, 2);
    forEachRun([&](int32_t run, int32_t x) {
      const I32x4 u = us.next();
      write(out + x, samples[run], interleaveOffsets(u, vs.next()), run, true);
    });
  }

 private:
  using I16x8 = simd::I16x8;
  using I32x4 = simd::I32x4;

  // Where a run is sampled: byte offsets into a plane, and the Q15 weights of the right and the lower taps.
  struct Location {
    I32x4 at[2];
    I16x8 weightX, weightY;
  };

  struct Taps {
    I16x8 left, right;
  };

  // A ramp at four positions `stride` apart, moved on by four such positions at a time, as the runs are gone through.
  // It wraps as the ramp does.
  class Stepping {
   public:
    Stepping(const Ramp& ramp, int32_t x, uint32_t stride = 1)
        : at_(simd::as<simd::U32x4>(ramp.fourAt(x, stride))), step_(simd::U32x4{} + ramp.step * (4 * stride)) {}

    I32x4 next() {
      const auto now = simd::as<I32x4>(at_);
      at_ += step_;
      return now;
    }

    // Clamped because truncated steps can undershoot the first row or column.
    I32x4 positions() { return simd::max(next(), I32x4{}); }

   private:
    simd::U32x4 at_, step_;
  };

  void forEachRun(auto visit) const {
    for (int32_t run = 0; run < runs_; ++run) visit(run, x_ + run * kRunLength);
  }

  static Taps lumaTaps(const uint8_t* plane, const Location& location) {
    const simd::U16x8 pairs = simd::gatherPairs(plane, location.at[0], location.at[1]);
    return {simd::as<I16x8>(pairs & 0xFF), simd::as<I16x8>(pairs >> 8)};
  }

  static Taps chromaTaps(const uint8_t* plane, const Location& location) {
    constexpr simd::U8x16 kLeftThenRight{0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
    const simd::U8x16 pairs = simd::lookup(simd::gatherQuads(plane, location.at[0]), kLeftThenRight);
    return {simd::widenLow(pairs), simd::widenHigh(pairs)};
  }

  static I16x8 clampLanes(I16x8 lanes, int16_t low, int16_t high) {
    return simd::min(simd::max(lanes, I16x8{} + low), I16x8{} + high);
  }

  // An even pixel shares its chroma with the next, so only an odd one has anything to interpolate.
  static I16x8 chromaWeights(I32x4 positions) {
    return evenLanesTwice(simd::as<I16x8>(simd::max((positions & (2 * kQ15One - 1)) - kQ15One, I32x4{})));
  }

  static I16x8 interpolate(I16x8 first, I16x8 second, I16x8 weight) {
    return first + simd::multiplyQ15(second - first, weight);
  }

  static I16x8 sample(auto tapsAt, const Source& source, int plane, const Location& location) {
    const Taps upper = tapsAt(source.group(plane, 0, 0), location);
    if constexpr (options & kWarpNearest) return upper.left;
    const Taps lower = tapsAt(source.group(plane, 0, 0) + source.pitch(plane), location);
    return interpolate(interpolate(upper.left, upper.right, location.weightX),
                       interpolate(lower.left, lower.right, location.weightX), location.weightY);
  }

  void write(uint8_t* out, I16x8 samples, I16x8 offsets, int32_t run, bool isChroma) const {
    if constexpr (options & kWarpOffset) samples = clampLanes(simd::addSaturated(samples, offsets), 0, UINT8_MAX);
    if constexpr (options & kWarpBlend) {
      const I16x8 under = simd::widenLow(simd::loadLow(out));
      const I16x8 alpha = isChroma ? evenLanesTwice(alpha_[run]) : alpha_[run];
      samples = under + (((samples - under) * alpha) >> kOpaqueShift);
    }
    if (!isChroma) samples = simd::max(samples, I16x8{} + kLumaFloor);
    simd::storeLow(out, simd::narrow(samples, samples));
  }

  const WarpRow& row_;
  const int32_t x_, runs_;
  I16x8 alpha_[kMaxRunsPerSpan];
};

}  // namespace canvas
