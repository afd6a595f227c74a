// The shape of every format conversion.
//
// A conversion is named after its source and writes the layout that its name says into a destination that already has
// planes; it allocates nothing unless it says so. A rectangle addresses the same pixels in both images unless it says
// so. Nothing is written on failure: kErrorUnsupported when a component order is needed and the format has none, and
// kErrorArgument when an image does not hold the pixels that would be read or written.
#pragma once

#include "image/kvr_swp_image.h"

using kvr_swp_Conversion = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source);
// Rounds the rectangle in place to whole chroma groups, except where it ends at an edge of the destination.
using kvr_swp_RectConversion = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source, RectInt32* rect);
using kvr_swp_ConstRectConversion = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                  const RectInt32* rect);

// The form of a rectangle conversion that takes the whole source.
template <auto& convertRect>
LibraryStatus kvr_swp_convertWhole(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  RectInt32 rect = boundsOf(source);
  return convertRect(destination, source, &rect);
}

// The bytes of a pair of three-byte pixels, 0 to 5, that go to the top-left, top-right, bottom-left and bottom-right
// sites of a Bayer cell.
using kvr_swp_BayerOffsets = std::array<int32_t, 4>;

// Makes the destination an owned mosaic of its own format and the source's size, rounded down to even.
using kvr_swp_MosaicRoutine = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                            const kvr_swp_BayerOffsets& offsets);
