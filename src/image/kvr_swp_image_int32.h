// Images of 32-bit integers.
#pragma once

#include <algorithm>

#include "image/kvr_swp_image.h"

inline LibraryStatus kvr_swp_ImageInt32_clear(kvr_swp_Image* image, int32_t value) {
  // Only `width` pixels of a row are written; fill_n ignores a zero or negative count.
  for (int32_t y = 0; y < image->height; ++y) std::fill_n(rowOf<int32_t>(image, y), image->width, value);
  return kOk;
}
