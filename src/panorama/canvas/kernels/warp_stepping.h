// How the quantities given at a cell's corners run across its pixels.
#pragma once

#include "core/numeric.h"
#include "core/simd.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/cell.h"

namespace canvas {

// What a warp kernel does beyond an opaque bilinear write.
enum WarpOption : uint32_t { kWarpBlend = 1, kWarpMasked = 2, kWarpOffset = 4, kWarpNearest = 8 };

// Alphas are stepped with this many fraction bits, which is exact in cells of up to 256 pixels.
inline constexpr int kAlphaShift = 16;

// Corners may lie anywhere, so all stepping wraps around; the bounds test then leaves such pixels out.
using Wrapping = uint32_t;

constexpr Wrapping shiftDown(Wrapping value, int shift) { return static_cast<int32_t>(value) >> shift; }

using Corners = std::array<Wrapping, kCornerCount>;

// A quantity along one row.
struct Ramp {
  Wrapping start, step;

  int32_t at(int32_t x) const { return static_cast<int32_t>(start + step * x); }

  // At x and the three positions that follow it `stride` apart.
  simd::I32x4 fourAt(int32_t x, uint32_t stride = 1) const {
    return simd::as<simd::I32x4>(simd::U32x4{0, 1, 2, 3} * (step * stride) + (start + step * x));
  }
};

// Lanes 0, 0, 2, 2, 4, 4, 6, 6.
inline simd::I16x8 evenLanesTwice(simd::I16x8 lanes) {
  return __builtin_shufflevector(lanes, lanes, 0, 0, 2, 2, 4, 4, 6, 6);
}

// The whole parts of two sets of Q15 offsets, in alternating lanes.
inline simd::I16x8 interleaveOffsets(simd::I32x4 first, simd::I32x4 second) {
  // Narrowed before they are interleaved, which takes one shuffle where the other order takes two.
  const simd::I16x8 halves = simd::narrow(first >> kQ15Shift, second >> kQ15Shift);
  return __builtin_shufflevector(halves, halves, 0, 4, 1, 5, 2, 6, 3, 7);
}

// Interpolates four corners bilinearly. Every step is truncated before it is multiplied.
class CornerField {
 public:
  CornerField() = default;
  CornerField(const Corners& corners, int cellShift)
      : left_{corners[kTopLeft], shiftDown(corners[kBottomLeft] - corners[kTopLeft], cellShift)},
        right_{corners[kTopRight], shiftDown(corners[kBottomRight] - corners[kTopRight], cellShift)},
        cellShift_(cellShift) {}

  Ramp row(int32_t y) const {
    const Wrapping left = left_.at(y), right = right_.at(y);
    return {left, shiftDown(right - left, cellShift_)};
  }

 private:
  Ramp left_, right_;
  int cellShift_;
};

// Everything that is stepped across a cell: as corners, as fields, or as the ramps of a row.
template <class T>
struct WarpQuantities {
  T x, y, alpha;
  T offset[kComponentCount];

  template <class Convert>
  auto map(Convert convert) const {
    return WarpQuantities<decltype(convert(x))>{
        convert(x), convert(y), convert(alpha), {convert(offset[0]), convert(offset[1]), convert(offset[2])}};
  }
};

using WarpRow = WarpQuantities<Ramp>;

// The offsets come as Y, U and V, and are converted for a family that stores B, G and R.
template <class Family>
WarpQuantities<Corners> cornersOf(const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  constexpr int32_t kAlphaLimit = INT16_MAX / 2;
  WarpQuantities<Corners> corners;
  for (int corner = 0; corner < kCornerCount; ++corner) {
    corners.x[corner] = info->position[corner].x;
    corners.y[corner] = info->position[corner].y;
    corners.alpha[corner] = std::clamp(info->alpha[corner], -kAlphaLimit, kAlphaLimit) << kAlphaShift;
    const int32_t* offset = info->colourOffset[corner];
    if constexpr (Family::kFourBytes) {
      const colour::Rgb tint = colour::Q15Formulas::tint<int64_t>(offset[1], offset[2]);
      const Wrapping grey = offset[0];
      corners.offset[0][corner] = grey + tint.b;
      corners.offset[1][corner] = grey + tint.g;
      corners.offset[2][corner] = grey + tint.r;
    } else {
      for (int i = 0; i < kComponentCount; ++i) corners.offset[i][corner] = offset[i];
    }
  }
  return corners;
}

}  // namespace canvas
