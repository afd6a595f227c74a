// The kernels that describe a cell's buffer, fill it black and draw lines.
#pragma once

#include <cstdlib>
#include <cstring>

#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/cell.h"

namespace canvas {

// Describes how a family's pixels lie in memory, and writes black or lines straight into them. The
// layout functions read the family's constant plane layouts, while the others go through a Pixels
// view made for the image's or cell's format. fillBlack picks between a fill by rows and one by
// pixels, and drawLine hands walkLine a callback that plots one pixel. Only the first kPlanes
// entries are written by getSampleLayout and getPixelAddress, whereas getCellLayout writes all
// kMaxPlanes.
template <class Family>
LibraryStatus getSampleLayout(int32_t* first, int32_t perPlane[kMaxPlanes]) {
  *first = 1;
  for (int plane = 0; plane < Family::kPlanes; ++plane) {
    perPlane[plane] = Family::kInterleaved422 ? kComponentCount : Family::kLayout.plane[plane].groupBytes;
  }
  return kOk;
}

template <class Family>
LibraryStatus getCellLayout(int32_t* bufferBytes, int32_t planeBytes[kMaxPlanes], int32_t pitches[kMaxPlanes],
                            int32_t side) {
  *bufferBytes = 0;
  for (int plane = 0; plane < kMaxPlanes; ++plane) {
    const PlaneLayout layout = Family::kLayout.plane[plane];
    pitches[plane] = static_cast<int32_t>(layout.rowBytes(side));
    // Uses the pitch stored just above, so the two lines can't be swapped.
    planeBytes[plane] = static_cast<int32_t>(layout.rows(side) * pitches[plane]);
    *bufferBytes += planeBytes[plane];
  }
  return kOk;
}

template <class Family>
LibraryStatus getPixelAddress(uint8_t* planes[kMaxPlanes], const kvr_swp_Image* image, int32_t x, int32_t y) {
  const Pixels<Family> pixels(image, image->format);
  for (int plane = 0; plane < Family::kPlanes; ++plane) planes[plane] = pixels.group(plane, x, y);
  return kOk;
}

// Sets every byte of the groups whose first pixel lies in the rectangle.
template <class Family>
void fillPlane(const Pixels<Family>& pixels, int plane, const RectInt32& rect, uint8_t value) {
  const PlaneLayout layout = Family::kLayout.plane[plane];
  // Rounds an odd edge up where pixels share a group: with a shift of 1, left 5 becomes 6, because
  // the group of columns 4 and 5 starts outside. With a shift of 0 it stays 5. This works only for
  // shifts of 0 and 1.
  const int32_t left = rect.left + (rect.left & layout.shiftX);
  const int32_t top = rect.top + (rect.top & layout.shiftY);
  for (int32_t y = top; y < rect.bottom; y += 1 << layout.shiftY) {
    std::memset(pixels.group(plane, left, y), value, layout.rowBytes(rect.right - left));
  }
}

template <class Family>
void fillPackedBlack(const Pixels<Family>& pixels, const RectInt32& rect, uint8_t chroma) {
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      pixels.at(0, x, y) = 0;
      // Chroma shared by a pair is written at its even pixel only, so an odd left edge leaves
      // alone the pair that began before it.
      if ((x & Family::kChromaShiftX) == 0) pixels.at(1, x, y) = pixels.at(2, x, y) = chroma;
      pixels.makeOpaque(x, y);
    }
  }
}

template <class Family>
LibraryStatus fillBlack(kvr_swp_Panorama4ImageCell* target, ImageFormat format) {
  const RectInt32 rect = target->validRect;
  if (isEmpty(rect)) return kOk;
  const Pixels<Family> pixels(target, format);
  if constexpr (Family::kPlanes > 1) {
    // Both chroma bytes of a semi-planar group are the same when neutral, so a plain byte fill
    // does for them too.
    for (int plane = 0; plane < Family::kPlanes; ++plane)
      fillPlane(pixels, plane, rect, plane ? colour::kNeutralChroma : 0);
  } else if (Family::kFourBytes) {
    fillPackedBlack(pixels, rect, 0);
  } else if (Family::kInterleaved422 || format == kFormatYuv444Yuv) {
    fillPackedBlack(pixels, rect, colour::kNeutralChroma);
  } else if (isOneOf(format, kFormatRgb888, kFormatBgr888)) {
    // Black is zero in all three bytes here, whatever their order.
    fillPlane(pixels, 0, rect, 0);
  }
  return kOk;
}

// Calls `plot(along, across)` for each step along the longer axis that falls in 0..limit - 1. The line moves across
// whenever its error has passed a whole step.
void walkLine(Point<int64_t> from, Point<int64_t> delta, int32_t limit, auto plot) {
  const int64_t length = std::abs(delta.x);
  // How many steps pass before the line enters the range, negative if it starts beyond the near
  // edge. From -3 going right with a limit of 5, it is 3, and steps 3 to 7 plot 0 to 4.
  const int64_t firstStep = delta.x < 0 ? from.x - (limit - 1) : -from.x;
  // The step at `length` is left out, so the end point isn't drawn and a line of no length draws
  // nothing, nor divides by zero.
  const int64_t endStep = std::min(length, firstStep + limit);
  for (int64_t step = std::max<int64_t>(firstStep, 0); step < endStep; ++step) {
    // Unsigned because the product of two 32-bit distances can pass the signed 64-bit range.
    const uint64_t error = static_cast<uint64_t>(step + 1) * std::abs(delta.y);
    // Rounds up and takes one off, so a step across waits until the error exceeds a whole length:
    // 4 along and 2 across gives 0, 0, 1, 1. A level line has no error, and 0 - 1 would wrap.
    const auto across = static_cast<int64_t>(error == 0 ? 0 : (error - 1) / length);
    plot(from.x + (delta.x < 0 ? -step : step), from.y + (delta.y < 0 ? -across : across));
  }
}

template <class Family>
LibraryStatus drawLine(kvr_swp_Image* image, PointInt32 from, PointInt32 to, std::array<uint8_t, 3> colour) {
  const Pixels<Family> pixels(image, image->format);
  const auto plot = [&](int64_t x, int64_t y) {
    // walkLine clips only along the longer axis, so the other coordinate can still be outside.
    if (x < 0 || x >= image->width || y < 0 || y >= image->height) return;
    for (int component = 0; component < kComponentCount; ++component) pixels.at(component, x, y) = colour[component];
    pixels.makeOpaque(x, y);
  };
  // Widened before subtracting, as the difference of two int32_t values can overflow.
  const Point<int64_t> delta{int64_t{to.x} - from.x, int64_t{to.y} - from.y};
  if (std::abs(delta.x) > std::abs(delta.y)) {
    walkLine({from.x, from.y}, delta, image->width, plot);
  } else {
    // The axes are swapped going in and swapped back for the plot. Exact diagonals come here too.
    walkLine({from.y, from.x}, {delta.y, delta.x}, image->height, [&](int64_t y, int64_t x) { plot(x, y); });
  }
  return kOk;
}

}  // namespace canvas
