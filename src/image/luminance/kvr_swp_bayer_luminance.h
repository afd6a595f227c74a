// The luminance reductions of Bayer mosaics, which pick or average the green samples of each block.
#pragma once

#include "image/luminance/kvr_swp_packed_luminance.h"

// kErrorArgument for a source of another family.
kvr_swp_LuminanceReduction kvr_swp_ImageBayer8_toYUint8Shrink;
kvr_swp_LuminanceReduction kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink;
kvr_swp_LuminanceReduction kvr_swp_ImageBayer10Unpacked_toYUint8Shrink;
kvr_swp_LuminanceReduction kvr_swp_ImageBayer12Unpacked_toYUint8Shrink;
kvr_swp_LuminanceReduction kvr_swp_ImageBayer16_toYUint8Shrink;

// For 16-bit words, which `shift` brings down to 8 bits. Pixel (x, y) is green when (x + y) % 2 is `greenPhase`.
LibraryStatus kvr_swp_ImageBayerUnpacked_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        const RectInt32* rect, int32_t factor, int32_t greenPhase,
                                                        int32_t shift);

// Factors 2 and 3 of a packed mosaic, into a destination that has its size already.
void kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink2(const kvr_swp_Image* destination, const uint8_t* plane,
                                                    int32_t pitch, int32_t left, int32_t top, int32_t greenPhase);
void kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink3(const kvr_swp_Image* destination, const uint8_t* plane,
                                                    int32_t pitch, int32_t left, int32_t top, int32_t greenPhase);
