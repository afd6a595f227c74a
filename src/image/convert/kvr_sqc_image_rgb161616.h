// The conversion to 16-bit RGB.
#pragma once

#include "image/convert/kvr_sqc_conversion.h"

// Over the destination's size. Each byte becomes the high byte of a sample, in the order it is stored in.
kvr_sqc_Conversion kvr_sqc_ImageRgb888_toRgb161616;
