#include "panorama/canvas/kernels/copy_kernels.h"

#include <cstdlib>

#include "core/numeric.h"
#include "core/precondition.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/cell.h"

namespace canvas {
namespace {

template <int groupBytes>
void pickGroups(uint8_t* out, const uint8_t* in, int32_t count, ptrdiff_t step) {
  for (int32_t i = 0; i < count; ++i) std::memmove(out + i * groupBytes, in + i * step * groupBytes, groupBytes);
}

// Copies every step-th group of one plane into an image. All coordinates count that plane's own groups and rows.
class PlaneCopy {
 public:
  PlaneCopy(kvr_swp_Image* out, const auto* source, int plane, int32_t step)
      : layout(layoutOf(out->format).plane[plane]),
        out_(out->plane[plane]),
        in_(source->plane[plane]),
        outPitch_(out->pitch[plane]),
        inPitch_(source->pitch[plane]),
        step_(step) {}

  PointInt32 groupOf(int32_t x, int32_t y) const { return {x >> layout.shiftX, y >> layout.shiftY}; }

  void row(PointInt32 to, PointInt32 from, int32_t count) const {
    if (count <= 0) return;
    uint8_t* out = out_ + (to.y * outPitch_ + to.x * layout.groupBytes);
    const uint8_t* in = in_ + (from.y * inPitch_ + from.x * layout.groupBytes);
    if (step_ == 1) {
      std::memmove(out, in, count * layout.groupBytes);
    } else {
      static constexpr std::array kPickers{pickGroups<1>, pickGroups<2>, pickGroups<3>, pickGroups<4>};
      kPickers[layout.groupBytes - 1](out, in, count, step_);
    }
  }

  const PlaneLayout layout;

 private:
  uint8_t* out_;
  const uint8_t* in_;
  ptrdiff_t outPitch_, inPitch_;
  int32_t step_;
};

// For a rectangle that splits a group of two pixels.
void copyInterleavedPixels(kvr_swp_Image* out, const RectInt32& rect, const kvr_swp_Panorama4ImageCell* source,
                           PointInt32 start, int32_t step) {
  const Pixels<Interleaved422> to(out, out->format), from(source, out->format);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const PointInt32 pixel = start + PointInt32{x - rect.left, y - rect.top} * step;
      for (int component = 0; component < (x & 1 ? 1 : kComponentCount); ++component) {
        to.at(component, x, y) = from.at(component, pixel.x, pixel.y);
      }
    }
  }
}

// Each sample is the mean of four that lie half a step apart.
void reduceLumaSmoothly(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t step) {
  const int32_t half = step / 2;
  const int32_t width = destination->width;
  for (int32_t y = 0; y < destination->height; ++y) {
    const uint8_t* upper = rowOf(source, y * step);
    const uint8_t* lower = rowOf(source, y * step + half);
    uint8_t* out = rowOf(destination, y);
    for (int32_t x = 0, at = 0; x < width; ++x, at += step) {
      out[x] = roundShift(upper[at] + upper[at + half] + lower[at] + lower[at + half], 2);
    }
  }
}

// Whether reduce reads only inside its source: its last pixel and row lie inside, and half a step further where the
// luma is smoothed.
[[maybe_unused]] bool readsInside(const kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t step,
                                  bool smooth) {
  const auto reaches = [&](int32_t count, int32_t sourceCount) {
    return int64_t{count - 1} * step + (smooth ? step / 2 : 0) < sourceCount;
  };
  return step >= 1 && destination->format == source->format && reaches(destination->width, source->width) &&
         reaches(destination->height, source->height);
}

}  // namespace

LibraryStatus copyToImage(kvr_swp_Image* out, const RectInt32* outRect, const kvr_swp_Panorama4ImageCell* source,
                          int32_t step) {
  KVR_EXPECTS(isEmpty(*outRect) || contains(boundsOf(out), *outRect));
  const int32_t width = widthOf(*outRect);
  for (int plane = 0; plane < layoutOf(out->format).planeCount; ++plane) {
    const PlaneCopy copy(out, source, plane, step);
    const PointInt32 to = copy.groupOf(outRect->left, outRect->top);
    // Only the 4:2:2 formats that store U and V together copy the group of an odd last column.
    const bool roundsUp = copy.layout.groupBytes > 1 && copy.layout.shiftY == 0;
    const int32_t count = (width + (roundsUp ? copy.layout.shiftX : 0)) >> copy.layout.shiftX;
    for (int32_t y = 0; y < copy.layout.rows(heightOf(*outRect)); ++y) copy.row({to.x, to.y + y}, {0, y * step}, count);
  }
  return kOk;
}

LibraryStatus copyToImageScaled(kvr_swp_Image* out, const RectInt32* outRect, const kvr_swp_Panorama4ImageCell* source,
                                PointInt32 start, int32_t scale) {
  if (scale % kQ15One != 0) return kErrorUnsupported;
  if (isEmpty(*outRect)) return kOk;
  KVR_EXPECTS(contains(boundsOf(out), *outRect));
  const int32_t step = scale / kQ15One;
  if (kvr_swp_Image_isYuv422Interleaved(out->format) && ((outRect->left | outRect->right) & 1)) {
    copyInterleavedPixels(out, *outRect, source, start, step);
    return kOk;
  }
  for (int plane = 0; plane < layoutOf(out->format).planeCount; ++plane) {
    const PlaneCopy copy(out, source, plane, step);
    const PointInt32 to = copy.groupOf(outRect->left, outRect->top);
    const PointInt32 from = copy.groupOf(start.x, start.y);
    // Chroma pairs are also copied for an odd last row, but never from beyond the rows that are read.
    const bool roundsUp = copy.layout.groupBytes > 1;
    const PointInt32 end = copy.groupOf(outRect->right, outRect->bottom + (roundsUp ? copy.layout.shiftY : 0));
    const int32_t lastRow = (start.y + (heightOf(*outRect) - 1) * step) >> copy.layout.shiftY;
    for (int32_t y = to.y; y < end.y; ++y) {
      copy.row({to.x, y}, {from.x, std::min(from.y + (y - to.y) * step, lastRow)}, end.x - to.x);
    }
  }
  return kOk;
}

LibraryStatus reduce(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t step) {
  const bool smooth = step > 1 && isOneOf(destination->format, kFormatYuv420Semiplanar, kFormatYvu420Semiplanar);
  KVR_EXPECTS(readsInside(destination, source, step, smooth));
  if (smooth) reduceLumaSmoothly(destination, source, step);
  for (int plane = smooth ? 1 : 0; plane < layoutOf(destination->format).planeCount; ++plane) {
    const PlaneCopy copy(destination, source, plane, step);
    const int32_t count = divideUp(destination->width, 1 << copy.layout.shiftX);
    // Planar chroma follows the second of the two rows that share it, and chroma pairs follow the first.
    const int32_t followed = copy.layout.groupBytes == 1 ? copy.layout.shiftY : 0;
    for (int32_t y = 0; y < copy.layout.rows(destination->height); ++y) {
      const int32_t pixelRow = std::min((y << copy.layout.shiftY) + followed, destination->height - 1);
      copy.row({0, y}, copy.groupOf(0, pixelRow * step), count);
    }
  }
  return kOk;
}

LibraryStatus scroll(kvr_swp_Image* image, int32_t dx, int32_t dy) {
  const int64_t columns = image->width - std::abs(int64_t{dx});
  const int64_t rows = image->height - std::abs(int64_t{dy});
  if (columns <= 0) return kOk;
  const PlaneCopy copy(image, image, 0, 1);
  for (int32_t i = 0; i < rows; ++i) {
    // Starting at the end towards which the rows move, none is overwritten before it is read.
    const int32_t y = dy < 0 ? image->height - 1 - i : i;
    copy.row({std::max(-dx, 0), y}, {std::max(dx, 0), y + dy}, static_cast<int32_t>(columns));
  }
  return kOk;
}

}  // namespace canvas
