// The fill and the conversions of four-channel images. An image of another family is taken for BGRA8888. Alpha is never
// read, and every YUV layout takes the Q15 formulas.
#pragma once

#include "image/convert/kvr_swp_conversion.h"

LibraryStatus kvr_swp_ImageUint8888_clear(kvr_swp_Image* image, uint8_t b, uint8_t g, uint8_t r, uint8_t a);

// Over the destination's size. Red is written first, even into BGR888.
kvr_swp_Conversion kvr_swp_ImageUint8888_toRgb888;
kvr_swp_Conversion kvr_swp_ImageUint8888_toRgb565;

// Placed as by kvr_swp_ImageRgb888_toYuv422InterleavedRect. A lone last pixel pairs with its right-hand neighbour.
kvr_swp_ConstRectConversion kvr_swp_ImageUint8888_toYuv422Interleaved;

// Over the destination's width and the source's height.
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv422Planar;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv422Semiplanar;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYvu422Semiplanar;

// Over the source's size. 4:2:0 chroma comes from the even rows alone.
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv420Planar;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv420Semiplanar;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYvu420Semiplanar;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv444Interleaved;
kvr_swp_Conversion kvr_swp_ImageUint8888_toYuv444Planar;
