// A cell is a few cache lines from each of many rows, which no processor foresees. Asking for all of them before the
// warp starts lets the misses overlap.
#pragma once

#include <type_traits>

#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/cell.h"

namespace canvas {

// Both are forced inline because GCC drops a call whose only effects are prefetches.

template <class Family, class Byte>
[[gnu::always_inline]] inline void prefetchRect(const Pixels<Family, Byte>& pixels, const RectInt32& rect) {
  constexpr int kCacheLine = 64;
  constexpr bool kForWriting = !std::is_const_v<Byte>;
  if (isEmpty(rect)) return;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int plane = 0; plane < Family::kPlanes; ++plane) {
      if (y & Family::kLayout.plane[plane].shiftY) continue;
      const Byte* first = pixels.group(plane, rect.left, y);
      const ptrdiff_t last = pixels.group(plane, rect.right - 1, y) - first;
      for (ptrdiff_t at = 0; at < last; at += kCacheLine) __builtin_prefetch(first + at, kForWriting);
      __builtin_prefetch(first + last, kForWriting);
    }
  }
}

template <class Family>
[[gnu::always_inline]] inline void prefetchWarp(const Pixels<Family>& out, const Pixels<Family, const uint8_t>& source,
                                                const kvr_swp_Panorama4ImageCell* cell,
                                                const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  RectInt32 footprint = kBoxOfNothing;
  for (const PointInt32 corner : info->position) {
    const auto [x, y] = pixelOf(corner);
    footprint = boundingBox(footprint, {x, y, x + 2, y + 2});
  }
  // Of a frame that is much reduced, most of the footprint is never read.
  if (heightOf(footprint) <= 2 * heightOf(cell->validRect)) {
    prefetchRect(source, intersection(footprint, info->sourceRect));
  }
  prefetchRect(out, cell->validRect);
}

}  // namespace canvas
