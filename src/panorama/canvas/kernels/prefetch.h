// A cell is a few cache lines from each of many rows, which no processor foresees. Asking for all of them before the
// warp starts lets the misses overlap, and asking for the next cell's while this one is drawn has them there in time.
#pragma once

#include <algorithm>
#include <type_traits>

#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/cell.h"

namespace canvas {

// Both are forced inline because GCC drops a call whose only effects are prefetches.

// Of the planes from `firstPlane` to the last.
template <class Family, class Byte>
[[gnu::always_inline]] inline void prefetchRect(const Pixels<Family, Byte>& pixels, const RectInt32& rect,
                                                int firstPlane = 0) {
  constexpr int kCacheLine = 64;
  constexpr bool kForWriting = !std::is_const_v<Byte>;
  if (isEmpty(rect)) return;
  for (int plane = firstPlane; plane < Family::kPlanes; ++plane) {
    // A plane whose rows are shared has one for each even pixel row.
    const int shiftY = Family::kLayout.plane[plane].shiftY;
    static_assert(std::ranges::all_of(Family::kLayout.plane, [](PlaneLayout layout) { return layout.shiftY <= 1; }));
    const int32_t top = rect.top + (rect.top & shiftY);
    if (top >= rect.bottom) continue;
    const Byte* row = pixels.group(plane, rect.left, top);
    const ptrdiff_t last = pixels.group(plane, rect.right - 1, top) - row;
    for (int32_t y = top; y < rect.bottom; y += 1 << shiftY, row += pixels.pitch(plane)) {
      for (ptrdiff_t at = 0; at < last; at += kCacheLine) __builtin_prefetch(row + at, kForWriting);
      __builtin_prefetch(row + last, kForWriting);
    }
  }
}

// What a cell whose corners lie at these Q15 positions samples. Empty of a frame that is much reduced, where most of
// the footprint is never read.
inline RectInt32 footprintOf(const kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4ImageCellRenderInfo* info,
                             const std::array<Point<int64_t>, kCornerCount>& corners) {
  RectInt32 footprint = kBoxOfNothing;
  for (const auto [x, y] : corners) {
    const auto pixel = [](int64_t at) { return static_cast<int32_t>(at >> kQ15Shift); };
    footprint = boundingBox(footprint, {pixel(x), pixel(y), pixel(x) + 2, pixel(y) + 2});
  }
  return heightOf(footprint) > 2 * heightOf(cell->validRect) ? RectInt32{} : intersection(footprint, info->sourceRect);
}

// The footprint of the cell that is likely to be drawn next: a run of cells is drawn left to right, so the neighbour on
// the right, with the same warp one cell further on.
inline RectInt32 nextFootprintOf(const kvr_swp_Panorama4ImageCell* cell,
                                 const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  std::array<Point<int64_t>, kCornerCount> next;
  for (int corner = 0; corner < kCornerCount; ++corner) {
    const PointInt32 at = info->position[corner], left = info->position[corner & ~1];
    const PointInt32 right = info->position[corner | 1];
    next[corner] = {right.x + int64_t{at.x} - left.x, right.y + int64_t{at.y} - left.y};
  }
  return footprintOf(cell, info, next);
}

// The rows of `rect` that make its `part`th of `parts`, so that prefetches can be spread over the draw.
constexpr RectInt32 rowsOf(const RectInt32& rect, int32_t part, int32_t parts) {
  const int64_t height = std::max(heightOf(rect), 0);
  return {rect.left, static_cast<int32_t>(rect.top + height * part / parts), rect.right,
          static_cast<int32_t>(rect.top + height * (part + 1) / parts)};
}

// A rect's rows asked for a part at a time, in `1 << partShift` parts that split them as rowsOf does, as a draw goes
// through its bands. The rows are located once, so that a part costs little more than its prefetches.
template <class Family, class Byte>
class PrefetchInParts {
 public:
  PrefetchInParts(const Pixels<Family, Byte>& pixels, const RectInt32& rect, int partShift)
      : top_(rect.top), height_(isEmpty(rect) ? 0 : heightOf(rect)), partShift_(partShift) {
    for (int plane = 0; plane < Family::kPlanes; ++plane) {
      const PlaneLayout layout = Family::kLayout.plane[plane];
      const auto columnAt = [layout](int32_t x) { return ptrdiff_t{x >> layout.shiftX} * layout.groupBytes; };
      plane_[plane] = pixels.group(plane, 0, 0);
      left_[plane] = columnAt(rect.left);
      last_[plane] = columnAt(rect.right - 1) - left_[plane];
      pitch_[plane] = pixels.pitch(plane);
    }
  }

  [[gnu::always_inline]] void ask(int32_t part) const {
    constexpr int kCacheLine = 64;
    const auto rowAt = [this](int32_t index) {
      return top_ + static_cast<int32_t>((int64_t{height_} * index) >> partShift_);
    };
    const int32_t from = rowAt(part), to = rowAt(part + 1);
    // Unrolled, so that each plane's layout is a constant.
#pragma GCC unroll 4
    for (int plane = 0; plane < Family::kPlanes; ++plane) {
      // A plane whose rows are shared has one for each even pixel row.
      const int shiftY = Family::kLayout.plane[plane].shiftY;
      const int32_t rounding = (1 << shiftY) - 1;
      for (int32_t row = (from + rounding) >> shiftY; row < (to + rounding) >> shiftY; ++row) {
        Byte* const at = plane_[plane] + (left_[plane] + ptrdiff_t{row} * pitch_[plane]);
        for (ptrdiff_t offset = 0; offset < last_[plane]; offset += kCacheLine)
          __builtin_prefetch(at + offset, !std::is_const_v<Byte>);
        __builtin_prefetch(at + last_[plane], !std::is_const_v<Byte>);
      }
    }
  }

 private:
  int32_t top_, height_;
  int partShift_;
  Byte* plane_[Family::kPlanes];
  ptrdiff_t left_[Family::kPlanes], last_[Family::kPlanes];
  int32_t pitch_[Family::kPlanes];
};

// The cell's own footprint, and the pixels that it writes. Returns false where it asked for no footprint, as of a frame
// that is much reduced.
template <class Family>
[[gnu::always_inline]] inline bool prefetchWarp(const Pixels<Family>& out, const Pixels<Family, const uint8_t>& source,
                                                const kvr_swp_Panorama4ImageCell* cell,
                                                const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  std::array<Point<int64_t>, kCornerCount> here;
  std::ranges::transform(info->position, here.begin(), [](PointInt32 at) { return Point<int64_t>{at.x, at.y}; });
  const RectInt32 footprint = footprintOf(cell, info, here);
  prefetchRect(source, footprint);
  prefetchRect(out, cell->validRect);
  return !isEmpty(footprint);
}

}  // namespace canvas
