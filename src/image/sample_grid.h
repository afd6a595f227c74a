// Where the samples of one component lie, so that one loop serves planar, semi-planar and interleaved images.
#pragma once

#include <cstddef>

#include "image/component_order.h"

struct SampleGrid {
  uint8_t* base;
  ptrdiff_t pitch;
  ptrdiff_t step;                  // Bytes per column.
  int32_t shiftX = 0, shiftY = 0;  // The subsampling. Columns and rows below are the grid's own.
  int32_t skew = 0;                // 1 where odd columns lie a byte early, as the lumas of YYUV do.

  uint8_t* row(ptrdiff_t y) const { return base + y * pitch; }
  ptrdiff_t offset(ptrdiff_t x) const { return x * step - (x & skew); }
  uint8_t* at(ptrdiff_t x, ptrdiff_t y) const { return row(y) + offset(x); }
};

struct YuvGrids {
  SampleGrid y, u, v;
};

// The planes of either library's image, read as the YUV format `format`. Inlined, so that a constant format gives the
// caller's loops constant steps.
template <class Image>
[[gnu::always_inline]] inline YuvGrids yuvGridsOf(const Image* image, ImageFormat format) {
  const FormatLayout& layout = layoutOf(format);
  const auto luma = [&](int32_t first, int32_t step, int32_t skew = 0) {
    return SampleGrid{image->plane[0] + first, image->pitch[0], step, 0, 0, skew};
  };
  const auto chroma = [&](int plane, int32_t first) {
    return SampleGrid{image->plane[plane] + first, image->pitch[plane], layout.plane[plane].groupBytes,
                      layout.granuleShiftX, layout.granuleShiftY};
  };
  if (layout.planeCount == 3) return {luma(0, 1), chroma(1, 0), chroma(2, 0)};
  if (layout.planeCount == 2) {
    const bool vFirst = isOneOf(format, kFormatYvu422Semiplanar, kFormatYvu420Semiplanar);
    return {luma(0, 1), chroma(1, vFirst), chroma(1, !vFirst)};
  }
  if (layout.granuleShiftX == 0) {
    const Yuv444Order order = yuv444OrderOf(format);
    return {luma(order.y, 3), chroma(0, order.u), chroma(0, order.v)};
  }
  const Yuv422Order order = yuv422OrderOf(format);
  return {luma(order.firstY, 2, order.secondY == order.firstY + 1), chroma(0, order.u), chroma(0, order.v)};
}
