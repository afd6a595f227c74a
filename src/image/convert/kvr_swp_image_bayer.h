// Bayer mosaics: demosaicing into RGB888, and the way back. A format of the wrong family gives kErrorArgument.
#pragma once

#include "image/convert/kvr_swp_conversion.h"

// Q15, each for red, green and blue.
struct kvr_swp_ImageBayer16ConvParam {
  int32_t black[3];  // In sample values.
  int32_t gain[3];
  int32_t extra_gain[3];  // The conversion does not apply these.
  int32_t matrix[3][3];   // A row per output channel.
};

// No black level, unit gains and the identity.
LibraryStatus kvr_swp_ImageBayer16ConvParam_init(kvr_swp_ImageBayer16ConvParam* param);

LibraryStatus kvr_swp_ImageBayerUnpacked_clear(kvr_swp_Image* image, uint16_t value);

// Bilinear, with mirrored borders and smoothed greens, from any mosaic of 16-bit words. The destination becomes an
// owned image, and its heap lends the look-up tables. A null `param` stands for the defaults.
LibraryStatus kvr_swp_ImageBayer16_toRgb888WithParam(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                     const kvr_swp_ImageBayer16ConvParam* param);
kvr_swp_Conversion kvr_swp_ImageBayer16_toRgb888;
// Bilinear, with mirrored borders. The destination becomes an owned image unless it has the right size already.
kvr_swp_Conversion kvr_swp_ImageBayer8_toRgb888;

// Each byte becomes the high byte of a sample. The destination's format names the pattern.
kvr_swp_Conversion kvr_swp_Image_conv_Rgb888ToBayer16;
kvr_swp_MosaicRoutine kvr_swp_Image_conv_Rgb888ToBayer16Pattern;
