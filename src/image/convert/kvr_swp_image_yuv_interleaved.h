// The fills and the conversions of interleaved 4:2:2 and 4:4:4 images, with the Q15 formulas.
#pragma once

#include "image/convert/kvr_swp_conversion.h"

// The bytes are in memory order.
LibraryStatus kvr_swp_ImageYuv422Interleaved_clear_sub(kvr_swp_Image* image, uint8_t b0, uint8_t b1, uint8_t b2,
                                                       uint8_t b3);
LibraryStatus kvr_swp_ImageYuv444Interleaved_clear_sub(kvr_swp_Image* image, uint8_t b0, uint8_t b1, uint8_t b2);

// Over the source's size. Red is written first, even into BGR888.
kvr_swp_Conversion kvr_swp_ImageYuv422Interleaved_toRgb888;
kvr_swp_Conversion kvr_swp_ImageYuv422Interleaved_toUint8888;

// Scales the source to the destination's size by nearest sampling, and writes the rectangle of that picture at the
// destination's origin. Null stands for the source's bounds, and a destination's size of 0 for the rectangle's.
// kErrorGeneral when that leaves no size.
kvr_swp_ConstRectConversion kvr_swp_ImageYuv444Interleaved_toRgb888Rect;
inline constexpr auto& kvr_swp_ImageYuv444Interleaved_toRgb888 =
    kvr_swp_convertWhole<kvr_swp_ImageYuv444Interleaved_toRgb888Rect>;
inline constexpr auto& kvr_swp_ImageYuv444Interleaved_toRgb888_withRect = kvr_swp_ImageYuv444Interleaved_toRgb888Rect;

// Takes a pixel's bytes for red, green and blue as they stand. The destination's format names the pattern, or else
// kErrorArgument.
kvr_swp_Conversion kvr_swp_ImageYuv444Interleaved_toBayer8;
kvr_swp_MosaicRoutine kvr_swp_ImageYuv444Interleaved_toBayer8Rows;
