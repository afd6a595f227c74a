// Images of one byte per pixel: luminance, masks and maps.
#pragma once

#include <cstring>

#include "image/kvr_swp_image.h"

inline LibraryStatus kvr_swp_ImageUint8_clear(kvr_swp_Image* image, uint8_t value) {
  for (int32_t y = 0; y < image->height && image->width > 0; ++y) std::memset(rowOf(image, y), value, image->width);
  return kOk;
}
