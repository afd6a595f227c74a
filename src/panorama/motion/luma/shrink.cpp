// Part of the luma routines (panorama/motion/luma.h).
// The luma of a region of a frame.
#include <numeric>

#include "core/numeric.h"
#include "core/point.h"
#include "image/component_order.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/motion/bands.h"
#include "panorama/motion/luma.h"

using namespace motion;

namespace {

// The source's pixel that lies `index` steps (Q15) from the start, or its last one.
int32_t sampleAt(int32_t start, int64_t index, int32_t step, int32_t size) {
  // The 64-bit index keeps the product from overflowing. Start 10, index 3 and a step of 1.5
  // (49152) give 10 + (147456 >> 15) = 14. Only the far end is clamped, so the start must not be
  // negative.
  return static_cast<int32_t>(std::min<int64_t>(start + (index * step >> kQ15Shift), size - 1));
}

// `offsetOf(x)` is the byte of a source row that goes to column x.
template <class OffsetOf>
LibraryStatus sampleRows(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t top, int32_t step,
                         OffsetOf offsetOf) {
  const int32_t width = destination->width;
  for (int32_t y = 0; y < destination->height; ++y) {
    const uint8_t* in = rowOf(source, sampleAt(top, y, step, source->height));
    uint8_t* out = rowOf(destination, y);
    for (int32_t x = 0; x < width; ++x) out[x] = in[offsetOf(x)];
  }
  return kOk;
}

// Pairs of pixels take both lumas of one group, except for the last few of a row, which each take a first luma.
LibraryStatus sampleYuv422(kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32& region,
                           int32_t step) {
  constexpr int32_t kGroupBytes = 4;
  constexpr int32_t kUnpairedPixels = 4;
  const Yuv422Order order = yuv422OrderOf(source->format);
  // Widths 9 and 10 both pair the first 6 columns; a width of 4 or less pairs none.
  const int32_t pairedWidth = roundUp(std::max(destination->width - kUnpairedPixels, 0), 2);
  // Starts on an even pixel, then turns the pixel into its group's byte. From left 5 and a step of
  // 1.5, x = 2 reaches pixel 4 + 3 = 7, group 3, byte 12; x = 3 reuses that group for its second
  // luma.
  const auto groupOf = [&](int32_t x) { return sampleAt(region.left & ~1, x, step, source->width) / 2 * kGroupBytes; };
  return sampleRows(destination, source, region.top, step, [&](int32_t x) {
    return x < pairedWidth && x % 2 == 1 ? groupOf(x - 1) + order.secondY : groupOf(x) + order.firstY;
  });
}

LibraryStatus samplePoints(kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32& region,
                           int32_t step) {
  // Must come first: interleaved 4:2:2 needs the luma offsets of its group, while the path below
  // reads the first byte of each pixel's group as luma.
  if (kvr_swp_Image_isYuv422Interleaved(source->format)) return sampleYuv422(destination, source, region, step);
  if (!hasLumaPlane(source->format) && source->format != kFormatYuv444Yuv) return kErrorUnsupported;
  const int32_t pixelBytes = layoutOf(source->format).plane[0].groupBytes;
  return sampleRows(destination, source, region.top, step, [=, left = region.left, width = source->width](int32_t x) {
    return sampleAt(left, x, step, width) * pixelBytes;
  });
}

// A reduction by a whole factor into a destination of a given size.
struct Reduction {
  // The images are borrowed. The order of the fields matters, as reduceOnExecutor unpacks them by
  // position and the caller fills them with plain braces.
  kvr_swp_Image* destination;
  const kvr_swp_Image* source;
  PointInt32 corner;
  int32_t factor;

  // `kernel(block, pitch, x)` makes column x of the destination from the block of source pixels at `block`.
  template <class Kernel>
  LibraryStatus reduceRows(int32_t first, int32_t end, Kernel kernel) const {
    // Writes just the destination rows from `first` up to `end`, so separate bands do not touch
    // each other's output. A kernel must stay within factor by factor pixels, the room that
    // reduceOnExecutor has checked.
    const ptrdiff_t pitch = source->pitch[0];
    const int32_t width = destination->width;
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* in = rowOf(source, corner.y + factor * y) + corner.x;
      uint8_t* out = rowOf(destination, y);
      for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(kernel(in + factor * x, pitch, x));
    }
    return kOk;
  }

  using Task = LibraryStatus(const Reduction&, int32_t first, int32_t end);

  // The bands refer to this Reduction and to `task`, so both have to outlive the last band.
  LibraryStatus reduceBands(kvr_swp_ParallelExecutor* executor, int32_t bands, Task* task) const {
    return forEachBand(executor, bands, destination->height,
                       [&](int32_t first, int32_t end) { return task(*this, first, end); });
  }
};

// The pixels after the last whole group of eight average one diagonal only.
LibraryStatus kvr_swp_MotionEstimatorUtil_shrink2Task(const Reduction& reduction, int32_t first, int32_t end) {
  // A width of 21 has its first 16 columns averaged over four pixels and the other 5 over two.
  // With 10 and 50 above 60 and 20, the former give 140 >> 2 = 35 and the latter 30 >> 1 = 15. The
  // split depends on the column, so banding does not change it.
  const int32_t groupedWidth = reduction.destination->width & ~7;
  return reduction.reduceRows(first, end, [=](const uint8_t* block, ptrdiff_t pitch, int32_t x) {
    const int32_t diagonal = block[0] + block[pitch + 1];
    return x < groupedWidth ? (diagonal + block[1] + block[pitch]) >> 2 : diagonal >> 1;
  });
}

// Averages the corners of a 3 by 3 square and ignores its middle row and column.
LibraryStatus kvr_swp_MotionEstimatorUtil_shrink3Task(const Reduction& reduction, int32_t first, int32_t end) {
  return reduction.reduceRows(first, end, [](const uint8_t* block, ptrdiff_t pitch, int32_t) {
    return (block[0] + block[2] + block[2 * pitch] + block[2 * pitch + 2]) >> 2;
  });
}

// A block of four pixels a side gives the same four samples as one of three.
constexpr auto kvr_swp_MotionEstimatorUtil_shrink4Task = kvr_swp_MotionEstimatorUtil_shrink3Task;

LibraryStatus kvr_swp_MotionEstimatorUtil_shrinkImage2(const Reduction& reduction, kvr_swp_ParallelExecutor* executor) {
  return reduction.reduceBands(executor, bandsFitting(executor), kvr_swp_MotionEstimatorUtil_shrink2Task);
}

LibraryStatus kvr_swp_MotionEstimatorUtil_shrinkImage3(const Reduction& reduction, kvr_swp_ParallelExecutor* executor) {
  return reduction.reduceBands(executor, bandsFitting(executor), kvr_swp_MotionEstimatorUtil_shrink3Task);
}

LibraryStatus kvr_swp_MotionEstimatorUtil_shrinkImage4(const Reduction& reduction, kvr_swp_ParallelExecutor* executor) {
  return reduction.reduceBands(executor, kMaxBands, kvr_swp_MotionEstimatorUtil_shrink4Task);
}

// Averages the full block by multiplying with a fixed-point reciprocal. The product is at most 255
// << 22, which fits uint32_t whatever the side. Both steps round down: for side 5 the reciprocal
// is 167772, and a block of 255s gives 6375 * 167772 >> 22 = 254.
LibraryStatus averageBlocks(const Reduction& reduction) {
  constexpr int kShift = 22;
  const int32_t side = reduction.factor;
  const uint32_t reciprocal = (1u << kShift) / square<uint32_t>(side);
  return reduction.reduceRows(0, reduction.destination->height, [=](const uint8_t* block, ptrdiff_t pitch, int32_t) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < side; ++y) sum = std::accumulate(block + y * pitch, block + y * pitch + side, sum);
    return sum * reciprocal >> kShift;
  });
}

LibraryStatus reduceOnExecutor(const Reduction& reduction, kvr_swp_ParallelExecutor* executor) {
  const auto& [destination, source, corner, factor] = reduction;
  // The whole blocks that fit between the corner and the source's far edges: 100 columns from
  // corner 10 by factor 3 leave room for 30. The destination's size is checked against this, not
  // against the region's right and bottom, which do not reach this path.
  const PointInt32 room = (PointInt32{source->width, source->height} - corner) / factor;
  if (destination->width > room.x || destination->height > room.y) return kErrorArgument;
  switch (factor) {
    case 2: return kvr_swp_MotionEstimatorUtil_shrinkImage2(reduction, executor);
    case 3: return kvr_swp_MotionEstimatorUtil_shrinkImage3(reduction, executor);
    case 4: return kvr_swp_MotionEstimatorUtil_shrinkImage4(reduction, executor);
    // Factors of 5 and more run on the calling thread and read every pixel of a block, where 3 and
    // 4 take four samples.
    default: return averageBlocks(reduction);
  }
}

}  // namespace

// Takes one of three routes: point sampling for a fractional step, banded reduction for a whole
// factor above 1 when there is an executor and a luma plane, and kvr_swp_Image_toYUint8Shrink for
// the rest.
LibraryStatus kvr_swp_MotionEstimatorUtil_shrinkImage(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                      const RectInt32* region, int32_t step,
                                                      kvr_swp_ParallelExecutor* executor) {
  if (!destination || !source || !region || step < 1) return kErrorArgument;
  // The first pixel must lie in the source, because the sampling below clamps just at the far
  // edges.
  if (!hasPlanes(source) || !contains(boundsOf(source), region->left, region->top)) return kErrorArgument;
  if (step % kQ15One != 0) return samplePoints(destination, source, *region, step);

  // The step is a whole number of pixels by now: 98304 gives a factor of 3.
  const int32_t factor = step >> kQ15Shift;
  if (executor && factor > 1 && hasLumaPlane(source->format)) {
    return reduceOnExecutor({destination, source, {region->left, region->top}, factor}, executor);
  }
  // The whole region has to fit on this route alone; the others clamp to the source or check the
  // destination's size instead.
  if (!contains(boundsOf(source), *region)) return kErrorArgument;
  return kvr_swp_Image_toYUint8Shrink(destination, source, region, factor);
}
