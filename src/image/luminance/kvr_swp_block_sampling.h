// What the luminance reductions of all formats share: the destination's set-up, and the samples that a block gives.
#pragma once

#include "image/kvr_swp_image.h"

namespace kvr_swp_image {

// Checks the arguments and gives the destination its size and buffer.
LibraryStatus prepareLuminance(kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32* rect,
                               int32_t factor);

// A sample reader gives the luminance of pixel x of a row. This one finds it every `step` bytes.
template <int step>
struct ByteSamples {
  static uint32_t at(const uint8_t* row, ptrdiff_t x) { return row[x * step]; }
};

// The strides are constants so that the compiler turns each loop into vector loads and shuffles.
template <class Samples, int factor>
void sampleRow(uint8_t* __restrict out, ptrdiff_t width, const uint8_t* __restrict upper, ptrdiff_t pitch) {
  const uint8_t* lower = upper + std::min(factor - 1, 2) * pitch;
  for (ptrdiff_t x = 0; x < width; ++x) {
    const ptrdiff_t left = x * factor;
    if constexpr (factor == 1) {
      out[x] = Samples::at(upper, left);
    } else if constexpr (factor == 2) {
      out[x] = (Samples::at(upper, left) + Samples::at(lower, left + 1)) >> 1;
    } else {
      out[x] = (Samples::at(upper, left) + Samples::at(upper, left + 2) + Samples::at(lower, left) +
                Samples::at(lower, left + 2)) >>
               2;
    }
  }
}

// Fills a prepared destination from the blocks that start at `corner`.
template <class Samples>
void sampleBlocks(const kvr_swp_Image* destination, const uint8_t* corner, ptrdiff_t pitch, ptrdiff_t factor) {
  const ptrdiff_t width = destination->width;
  for (int32_t y = 0; y < destination->height; ++y) {
    uint8_t* out = rowOf(destination, y);
    const uint8_t* row = corner + y * factor * pitch;
    switch (factor) {
      case 1: sampleRow<Samples, 1>(out, width, row, pitch); break;
      case 2: sampleRow<Samples, 2>(out, width, row, pitch); break;
      case 3: sampleRow<Samples, 3>(out, width, row, pitch); break;
      case 4: sampleRow<Samples, 4>(out, width, row, pitch); break;
      default:
        for (ptrdiff_t x = 0; x < width; ++x) out[x] = Samples::at(row, x * factor);
    }
  }
}

// The whole reduction of a format whose pixels have `pixelBytes` bytes and their luminance at `offset`.
template <int pixelBytes, class Samples = ByteSamples<pixelBytes>>
LibraryStatus reduceToLuminance(kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32* rect,
                                int32_t factor, int32_t offset = 0) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  sampleBlocks<Samples>(destination, rowOf(source, rect->top) + ptrdiff_t{rect->left} * pixelBytes + offset,
                        source->pitch[0], factor);
  return kOk;
}

}  // namespace kvr_swp_image
