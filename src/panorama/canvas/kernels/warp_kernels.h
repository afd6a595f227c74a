// The kernels that warp a frame into a cell: one template over the family and the options.
#pragma once

#include <type_traits>

#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/kernels/prefetch.h"
#include "panorama/canvas/kernels/warp_span.h"
#include "panorama/canvas/tiles/canvas.h"

namespace canvas {

template <class Family, uint32_t options>
class CellWarp {
 public:
  static constexpr bool kMasked = options & kWarpMasked;
  // At a frame's edge an odd row may be the first to reach a chroma sample, so these remember the columns written.
  static constexpr bool kTracksChroma = kMasked && Family::kChromaShiftY > 0;

  // `chromaWritten` is a cleared flag for each chroma column of the valid rectangle, if those are tracked.
  CellWarp(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4Image* canvas,
           const kvr_swp_Panorama4ImageCellRenderInfo* info, uint8_t* chromaWritten)
      : out_(cell, canvas->format),
        source_(info, canvas->format),
        valid_(cell->validRect),
        sourceRect_(info->sourceRect),
        fields_(cornersOf<Family>(info).map(
            [canvas](const Corners& corners) { return CornerField(corners, canvas->cellShift); })),
        mask_(cell->mask),
        maskPitch_(canvas->cellSide),
        chromaWritten_(chromaWritten) {
    if constexpr (kHasRuns) {
      if (prefetchWarp(out_, source_, cell, info)) {
        next_ = nextFootprintOf(cell, info);
      } else {
        prefetchRows();
      }
    }
  }

  // Returns the number of pixels that were covered for the first time.
  int32_t draw() {
    for (y_ = valid_.top; y_ < valid_.bottom; ++y_) {
      if (const int32_t row = y_ - valid_.top; kHasRuns && row % kRowsPerPrefetch == 0) {
        prefetchRect(source_, rowsOf(next_, row / kRowsPerPrefetch, divideUp(heightOf(valid_), kRowsPerPrefetch)));
      }
      row_ = fields_.map([this](const CornerField& field) { return field.row(y_); });
      previousOutside_ = false;
      for (int32_t x = valid_.left; x < valid_.right;) {
        const int32_t done = drawRuns(x);
        if (done == 0) drawPixel(x);
        x += std::max(done, 1);
      }
    }
    return newlyCovered_;
  }

 private:
  static constexpr bool kHasRuns = std::is_same_v<Family, Semiplanar420>;
  // The next cell's footprint is asked for once in so many rows, which is often enough to keep the requests apart.
  static constexpr int32_t kRowsPerPrefetch = 8;
  static constexpr bool kHasLumaFloor = !Family::kFourBytes && (!Family::kInterleaved422 || (options & kWarpOffset));

  // Where a sample is taken: two columns, the upper of two rows, and the Q15 weights of the second of each.
  struct Taps {
    int32_t left, right, top;
    int32_t weightX, weightY;
  };

  Taps tapsAt(int32_t x) const {
    PointInt32 position{row_.x.at(x), row_.y.at(x)};
    // Clamped because truncated steps can undershoot the first row or column.
    if constexpr (!kMasked) position = {std::max(position.x, 0), std::max(position.y, 0)};
    const int32_t left = position.x >> kQ15Shift;
    return {left, left + 1, position.y >> kQ15Shift, position.x & kQ15FractionMask, position.y & kQ15FractionMask};
  }

  // Whether the taps start inside the source rectangle, more than `margin` pixels from its far edges.
  bool isInside(const Taps& taps, int32_t margin) const {
    return contains({sourceRect_.left, sourceRect_.top, sourceRect_.right - margin, sourceRect_.bottom - margin},
                    taps.left, taps.top);
  }

  // Of a frame that is much reduced only the rows under the cell's rows are read, so those of the chroma, where the
  // reads wait, are asked for row by row: from the cell's left edge on into the next cell, as nextFootprintOf guesses
  // it.
  void prefetchRows() const {
    static_assert(Family::kChromaShiftY == 1);
    for (int32_t y = valid_.top + (valid_.top & 1); y < valid_.bottom; y += 2) {
      const Ramp x = fields_.x.row(y), yRamp = fields_.y.row(y);
      RectInt32 reach = kBoxOfNothing;
      for (const int32_t end : {valid_.left, valid_.right - 1 + widthOf(valid_)}) {
        const auto [left, top] = pixelOf({x.at(end), yRamp.at(end)});
        // A chroma sample is the pair that holds the position and the next pair, of its own row and the next.
        reach = boundingBox(reach, {left, top & ~1, left + 4, (top | 1) + 3});
      }
      prefetchRect(source_, intersection(reach, sourceRect_), 1);
    }
  }

  // One pixel at a time.

  void drawPixel(int32_t x) {
    const Taps taps = tapsAt(x);
    int32_t alpha = std::clamp(row_.alpha.at(x) >> kAlphaShift, 0, kOpaque);
    if constexpr (kMasked) {
      if (!isInside(taps, 1)) {
        previousOutside_ = true;
        return;
      }
      if (uint8_t& covered = *maskAt(x); covered == 0) {
        covered = 1;
        ++newlyCovered_;
        alpha = kOpaque;
      }
    }
    drawComponent(0, x, taps, alpha);
    out_.makeOpaque(x, y_);
    if (!claimChroma(x, taps)) return;
    const Taps chroma = chromaTaps(x, taps);
    drawComponent(1, x, chroma, alpha);
    drawComponent(2, x, chroma, alpha);
  }

  void drawComponent(int component, int32_t x, const Taps& taps, int32_t alpha) const {
    uint8_t& out = out_.at(component, x, y_);
    int32_t value = sample(component, taps);
    if constexpr (options & kWarpOffset) value = clampToByte(value + (row_.offset[component].at(x) >> kQ15Shift));
    if constexpr (options & kWarpBlend) value = out + (((value - out) * alpha) >> kOpaqueShift);
    out = kHasLumaFloor && component == 0 ? std::max(value, kLumaFloor) : value;
  }

  int32_t sample(int component, const Taps& taps) const {
    if constexpr (options & kWarpNearest) return source_.at(component, taps.left, taps.top);
    const auto interpolate = [](int32_t first, int32_t second, int32_t weight) {
      return first + (((second - first) * weight) >> kQ15Shift);
    };
    const auto sampleRow = [&](int32_t y) {
      return interpolate(source_.at(component, taps.left, y), source_.at(component, taps.right, y), taps.weightX);
    };
    return interpolate(sampleRow(taps.top), sampleRow(taps.top + 1), taps.weightY);
  }

  bool nearRightEdge(const Taps& taps) const { return taps.left >= sourceRect_.right - 2; }
  bool nearBottomEdge(const Taps& taps) const { return taps.top >= sourceRect_.bottom - 2; }

  // Whether this pixel writes its chroma: the first of those that share it does, or else the first that is inside.
  bool claimChroma(int32_t x, const Taps& taps) {
    const bool leadsRow = (x & Family::kChromaShiftX) == 0 || previousOutside_;
    const bool leadsColumn = (y_ & Family::kChromaShiftY) == 0;
    if constexpr (kTracksChroma) {
      if (!leadsRow || (nearRightEdge(taps) && nearBottomEdge(taps))) return false;
      if (!leadsColumn && (*chromaWrittenAt(x) || chromaRowIsMissing())) return false;
      *chromaWrittenAt(x) = 1;
    } else if (!leadsRow || !leadsColumn) {
      return false;
    }
    previousOutside_ = false;
    return true;
  }

  // On an odd row: a valid rectangle starts on one only where the output image does, and its chroma lies above that.
  bool chromaRowIsMissing() const { return y_ == valid_.top; }

  Taps chromaTaps(int32_t x, Taps taps) const {
    if constexpr (Family::kInterleaved422) {
      // Always this group and the next. An odd pixel, standing in for its neighbour, takes the next alone.
      taps.right = std::min(taps.left + 2, sourceRect_.right - 1);
      if (x & 1) taps.left = taps.right;
    } else if constexpr (kMasked && Family::kChromaShiftX > 0) {
      if (nearRightEdge(taps)) taps.weightX = 0;
      if (Family::kChromaShiftY > 0 && nearBottomEdge(taps)) taps.weightY = 0;
    }
    return taps;
  }

  // Eight pixels at a time.

  // Returns how many pixels it has dealt with, which is none where they have to be drawn one by one.
  int32_t drawRuns(int32_t x) {
    if constexpr (kHasRuns) {
      int32_t runs = std::min((valid_.right - x) / kRunLength, kMaxRunsPerSpan);
      if constexpr (kMasked) {
        if (x % kRunLength != 0 || runs == 0) return 0;
        if (missesSource(tapsAt(x), tapsAt(x + kRunLength - 1))) {
          previousOutside_ = true;
          return kRunLength;
        }
        runs = claimRunsChroma(x, runsInside(x, runs));
        if (runs == 0) return 0;
      }
      WarpSpan<options> span(row_, x, runs);
      if constexpr (kMasked) newlyCovered_ += span.cover(maskAt(0));
      span.drawLuma(out_.group(0, 0, y_), source_);
      if ((y_ & 1) == 0) span.drawChroma(out_.group(1, 0, y_), source_);
      return runs * kRunLength;
    }
    return 0;
  }

  // A row is a straight line in the source, so what lies between two pixels that are inside is inside too.
  int32_t runsInside(int32_t x, int32_t runs) const {
    if (!isInside(tapsAt(x), kSourceMargin)) return 0;
    while (runs > 0 && !isInside(tapsAt(x + runs * kRunLength - 1), kSourceMargin)) --runs;
    return runs;
  }

  bool missesSource(const Taps& first, const Taps& last) const {
    return std::max(first.left, last.left) < sourceRect_.left || std::min(first.left, last.left) >= sourceRect_.right ||
           std::max(first.top, last.top) < sourceRect_.top || std::min(first.top, last.top) >= sourceRect_.bottom;
  }

  // Returns in how many of the runs the chroma takes its usual course: all written on an even row, none on an odd one.
  int32_t claimRunsChroma(int32_t x, int32_t runs) {
    constexpr uint32_t kAllWritten = 0x01010101;
    for (int32_t run = 0; run < runs; ++run) {
      uint8_t* written = chromaWrittenAt(x + run * kRunLength);
      if ((y_ & 1) == 0) {
        storeUnaligned(written, kAllWritten);
        previousOutside_ = false;
      } else if (loadUnaligned<uint32_t>(written) != kAllWritten) {
        return run;
      }
    }
    return runs;
  }

  uint8_t* maskAt(int32_t x) const { return mask_ + y_ * maskPitch_ + x; }
  uint8_t* chromaWrittenAt(int32_t x) const { return chromaWritten_ + (x / 2 - valid_.left / 2); }

  const Pixels<Family> out_;
  const Pixels<Family, const uint8_t> source_;
  const RectInt32 valid_, sourceRect_;
  const WarpQuantities<CornerField> fields_;
  uint8_t* const mask_;
  const int32_t maskPitch_;
  uint8_t* const chromaWritten_;

  RectInt32 next_{};  // The next cell's footprint, asked for a little in each row.
  int32_t y_ = 0;
  WarpRow row_{};
  bool previousOutside_ = false;
  int32_t newlyCovered_ = 0;
};

// Flattened so that the warp's state can stay in registers across the bytes that it writes.
template <class Family, uint32_t options>
[[gnu::flatten]] LibraryStatus warpCell(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4Image* canvas,
                                        const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  using Warp = CellWarp<Family, options>;
  const RectInt32& valid = cell->validRect;
  if (isEmpty(valid)) return kOk;
  uint8_t* chromaWritten = nullptr;
  if constexpr (Warp::kTracksChroma) {
    chromaWritten = kvr_swp_allocateZeroed<uint8_t>(canvas->env, divideUp(valid.right, 2) - valid.left / 2);
    if (!chromaWritten) return kErrorMemory;
  }
  cell->coveredCount += Warp(cell, canvas, info, chromaWritten).draw();
  return chromaWritten ? kvr_swp_release(canvas->env, chromaWritten) : kOk;
}

}  // namespace canvas
