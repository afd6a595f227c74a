// Reduction of any image to the 8-bit luminance that motion is measured on. kvr_swp_packed_luminance.h has the
// contract.
#pragma once

#include "image/luminance/kvr_swp_packed_luminance.h"

// Picks the reduction by the source's format. kErrorArgument for factor 0; kErrorUnsupported for BGR888 and for the
// formats from INT32 on.
kvr_swp_LuminanceReduction kvr_swp_Image_toYUint8Shrink;
// Whether kvr_swp_Image_toYUint8Shrink reduces images of the format.
bool kvr_swp_Image_hasLuminance(ImageFormat format);

kvr_swp_LuminanceReduction kvr_swp_ImageRgb565_toYUint8Shrink;
kvr_swp_LuminanceReduction kvr_swp_ImageUint8_toYUint8Shrink;
// Reads plane 0 alone.
inline constexpr auto& kvr_swp_ImageYuvPlanarSemiplanar_toYUint8Shrink = kvr_swp_ImageUint8_toYUint8Shrink;
