// The shape of every format conversion.
//
// A conversion is named after its source and writes the layout that its name says into a destination that already has
// planes; it allocates nothing unless it says so. A rectangle addresses the same pixels in both images unless it says
// so. Nothing is written on failure: kErrorUnsupported when a component order is needed and the format has none, and
// kErrorArgument when an image does not hold the pixels that would be read or written.
#pragma once

#include "image/kvr_swp_image.h"

using kvr_swp_Conversion = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source);
using kvr_swp_RectConversion = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source, RectInt32* rect);
