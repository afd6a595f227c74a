// The cheapest cut through the overlap of two stills.
#pragma once

#include "image/kvr_swp_image.h"

namespace canvas {

inline constexpr uint8_t kFarSideMark = 0;
inline constexpr uint8_t kSeamMark = 128;
inline constexpr uint8_t kOwnSideMark = 255;

// `costs` is UINT8 over the later still: what it costs the seam to pass each pixel, and 0 outside the overlap. The seam
// is the cheapest 4-connected path between the two ends of the longest stretch of the border that lies in the overlap.
//
// `marks`, of the same size and format and with a heap, receives one of the three marks for each pixel. kErrorNotFound
// when the border has no such stretch, or too many to make sense of; kErrorArgument beyond eight million pixels.
LibraryStatus searchSeam(kvr_swp_Image* marks, const kvr_swp_Image* costs);

}  // namespace canvas
