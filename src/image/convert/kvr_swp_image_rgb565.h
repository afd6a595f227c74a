// The fill and the conversions of RGB565 images.
#pragma once

#include "image/convert/kvr_swp_conversion.h"

LibraryStatus kvr_swp_ImageRgb565_clear(kvr_swp_Image* image, uint16_t word);

// Over the destination's size. Red is written first, even into BGR888.
kvr_swp_Conversion kvr_swp_ImageRgb565_toRgb888;
// Over the destination's width and the source's height.
kvr_swp_Conversion kvr_swp_ImageRgb565_toUint8888;
// Placed as by kvr_swp_ImageRgb888_toYuv422InterleavedRect. Null stands for the whole source without an odd last
// column. Rows that leave out the last column of an odd source repeat their last group in its place.
kvr_swp_ConstRectConversion kvr_swp_ImageRgb565_toYuv422Interleaved;
