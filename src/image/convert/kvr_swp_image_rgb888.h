// The fill and the conversions of three-byte RGB images.
#pragma once

#include "image/convert/kvr_swp_conversion.h"

LibraryStatus kvr_swp_ImageRgb888_clear(kvr_swp_Image* image, uint8_t r, uint8_t g, uint8_t b);

// These heed the source's order.

// The destination's format names the pattern, or else kErrorArgument. 16-bit samples are not scaled.
kvr_swp_Conversion kvr_swp_ImageRgb888_toBayer8;
kvr_swp_Conversion kvr_swp_ImageRgb888_toBayer16;
kvr_swp_MosaicRoutine kvr_swp_ImageRgb888_toBayer8Rows;
kvr_swp_MosaicRoutine kvr_swp_ImageRgb888_toBayer16Rows;
// The rectangle, or with null the whole source, lands at the destination's origin. Into unpadded rows a part of the
// source is written as an image of its own width. A lone last pixel fills its group.
kvr_swp_ConstRectConversion kvr_swp_ImageRgb888_toYuv422InterleavedRect;
kvr_swp_Conversion kvr_swp_ImageRgb888_toYuv444Interleaved;

// These read red first, even from BGR888. 4:2:0 takes the byte formulas, and the other YUV layouts the Q15 formulas.

kvr_swp_ConstRectConversion kvr_swp_ImageRgb888_toUint8888Rect;
kvr_swp_ConstRectConversion kvr_swp_ImageRgb888_toRgb565Rect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYuv422PlanarRect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYuv422SemiplanarRect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYvu422SemiplanarRect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYuv420PlanarRect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYuv420SemiplanarRect;
kvr_swp_RectConversion kvr_swp_ImageRgb888_toYvu420SemiplanarRect;
kvr_swp_Conversion kvr_swp_ImageRgb888_toYuv444Planar;

inline constexpr auto& kvr_swp_ImageRgb888_toUint8888 = kvr_swp_convertWhole<kvr_swp_ImageRgb888_toUint8888Rect>;
inline constexpr auto& kvr_swp_ImageRgb888_toRgb565 = kvr_swp_convertWhole<kvr_swp_ImageRgb888_toRgb565Rect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Interleaved =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYuv422InterleavedRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Planar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYuv422PlanarRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Semiplanar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYuv422SemiplanarRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYvu422Semiplanar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYvu422SemiplanarRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv420Planar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYuv420PlanarRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv420Semiplanar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYuv420SemiplanarRect>;
inline constexpr auto& kvr_swp_ImageRgb888_toYvu420Semiplanar =
    kvr_swp_convertWhole<kvr_swp_ImageRgb888_toYvu420SemiplanarRect>;

inline constexpr auto& kvr_swp_ImageRgb888_toUint8888_withRect = kvr_swp_ImageRgb888_toUint8888Rect;
inline constexpr auto& kvr_swp_ImageRgb888_toRgb565_withRect = kvr_swp_ImageRgb888_toRgb565Rect;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Interleaved_withRect = kvr_swp_ImageRgb888_toYuv422InterleavedRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Planar_withRect = kvr_swp_ImageRgb888_toYuv422PlanarRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv422Semiplanar_withRect = kvr_swp_ImageRgb888_toYuv422SemiplanarRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYvu422Semiplanar_withRect = kvr_swp_ImageRgb888_toYvu422SemiplanarRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv420Planar_withRect = kvr_swp_ImageRgb888_toYuv420PlanarRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYuv420Semiplanar_withRect = kvr_swp_ImageRgb888_toYuv420SemiplanarRect;
inline constexpr auto& kvr_swp_ImageRgb888_toYvu420Semiplanar_withRect = kvr_swp_ImageRgb888_toYvu420SemiplanarRect;
