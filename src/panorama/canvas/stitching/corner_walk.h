// What the stitcher's operations share: a frame's projector, and the walk over a grid of mapped corners.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/stitching/stitcher.h"

namespace canvas {

// The projector of a stitcher's reduced frame under one motion. Failures collect in `status`.
class FrameProjector {
 public:
  FrameProjector(const kvr_swp_Panorama4Stitcher* stitcher, const kvr_swp_Mvec8Real* motion);

  // From a canvas pixel to a Q15 position in a frame `factor` times the size of the reduced one.
  PointInt32 toFrame(int64_t x, int64_t y, int64_t factor);
  // Both are Q15.
  PointInt32 toCanvas(PointInt32 reducedFramePoint);
  // In canvas pixels.
  RectInt32 footprint(RectInt32 reducedFrameRect);

  LibraryStatus status;

 private:
  Scoped<kvr_swp_Panorama4Projector> projector_;
  int32_t cellSide_;
};

constexpr RectInt32 reducedSourceRect(const kvr_swp_Panorama4Stitcher* stitcher) {
  const auto [left, top, right, bottom] = stitcher->sourceRect;
  const int32_t divisor = stitcher->reduction;
  return {left / divisor, top / divisor, right / divisor, bottom / divisor};
}

// The corners of one cell as Q15 frame positions, any of which may be kInvalidPoint.
struct Quad {
  PointInt32 position[kCornerCount];

  bool isInside(Corner corner, const RectInt32& rect) const {
    const auto [x, y] = pixelOf(position[corner]);
    return isValid(position[corner]) && contains(rect, x, y);
  }

  int countInside(const RectInt32& rect) const {
    return isInside(kTopLeft, rect) + isInside(kTopRight, rect) + isInside(kBottomLeft, rect) +
           isInside(kBottomRight, rect);
  }

  // Whether all four corners lie a pixel or more beyond one side of `rect`. Each pixel of the cell is then sampled
  // beyond it too, since the warp places the pixels between the corners, short of them only by its truncated steps.
  bool liesBeyond(const RectInt32& rect) const {
    constexpr int32_t kFarthest = 1 << 28;  // Q15. Nearer than this the warp's steps cannot wrap round.
    const auto all = [&](auto test) { return std::ranges::all_of(position, test); };
    if (!all([](PointInt32 p) {
          return isValid(p) && std::max(std::abs(int64_t{p.x}), std::abs(int64_t{p.y})) < kFarthest;
        })) {
      return false;
    }
    const auto below = [](int32_t pixel) { return (pixel - 1) * int64_t{kQ15One}; };
    const auto atOrAbove = [](int32_t pixel) { return pixel * int64_t{kQ15One}; };
    return all([&](PointInt32 p) { return p.x < below(rect.left); }) ||
           all([&](PointInt32 p) { return p.y < below(rect.top); }) ||
           all([&](PointInt32 p) { return p.x >= atOrAbove(rect.right); }) ||
           all([&](PointInt32 p) { return p.y >= atOrAbove(rect.bottom); });
  }

  // A render info for these corners, whose alphas are still 0.
  kvr_swp_Panorama4ImageCellRenderInfo renderInfo(const kvr_swp_Image* frame, const RectInt32& sourceRect) const;
};

// The mapped corners above and below one row of cells.
struct CornerRow {
  int32_t index;
  int32_t firstColumn;
  const PointInt32* upper;
  const PointInt32* lower;

  Quad quadAt(int32_t column) const {
    const int32_t i = column - firstColumn;
    return {{upper[i], upper[i + 1], lower[i], lower[i + 1]}};
  }
};

// Calls `visit(const CornerRow&)` for each row of the cells in `span`, until one fails. Each corner goes through
// `map(column, row)` once.
template <class Map, class Visit>
LibraryStatus walkCorners(kvr_swp_Env* env, const RectInt32& span, Map map, Visit visit) {
  if (isEmpty(span)) return kOk;
  const int32_t count = widthOf(span) + 1;
  const kvr_swp_Scratch<PointInt32> corners(env, 2 * count);
  if (!corners) return kErrorMemory;

  PointInt32* upper = corners.data();
  PointInt32* lower = upper + count;
  for (int32_t row = span.top; row <= span.bottom; ++row) {
    for (int32_t i = 0; i < count; ++i) lower[i] = map(span.left + i, row);
    if (row > span.top) KVR_TRY(visit(CornerRow{row - 1, span.left, upper, lower}));
    std::swap(upper, lower);
  }
  return kOk;
}

}  // namespace canvas
