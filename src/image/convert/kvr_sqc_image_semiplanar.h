// Fills of the semi-planar YUV images, and their conversions to RGB. kvr_sqc_conversion.h has the common rules.
#pragma once

#include "image/convert/kvr_sqc_conversion.h"

// The chroma bytes are in memory order.
LibraryStatus kvr_sqc_ImageYuv420Semiplanar_clear(kvr_sqc_Image* image, uint8_t luma, uint8_t first, uint8_t second);
LibraryStatus kvr_sqc_ImageYuv422Semiplanar_clear(kvr_sqc_Image* image, uint8_t luma, uint8_t first, uint8_t second);

// All of these take the first byte of a chroma pair as U, whatever the source's format says.

// With the byte formulas. A rectangle is rounded to whole chroma blocks in place.
kvr_sqc_Conversion kvr_sqc_ImageYuv420Semiplanar_toRgb888;
kvr_sqc_Conversion kvr_sqc_ImageYuv420Semiplanar_toUint8888;
kvr_sqc_RectConversion kvr_sqc_ImageYuv420Semiplanar_toRgb888Rect;
kvr_sqc_RectConversion kvr_sqc_ImageYuv420Semiplanar_toUint8888Rect;
inline constexpr auto& kvr_sqc_ImageYuv420Semiplanar_toRgb888_withRect = kvr_sqc_ImageYuv420Semiplanar_toRgb888Rect;
inline constexpr auto& kvr_sqc_ImageYuv420Semiplanar_toUint8888_withRect = kvr_sqc_ImageYuv420Semiplanar_toUint8888Rect;

// With the Q15 formulas.
kvr_sqc_Conversion kvr_sqc_ImageYuv422Semiplanar_toRgb888;
kvr_sqc_Conversion kvr_sqc_ImageYuv422Semiplanar_toUint8888;
