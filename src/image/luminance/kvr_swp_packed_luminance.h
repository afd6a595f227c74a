// The luminance reductions of the packed formats that both libraries know.
//
// Each makes `destination` an owned UINT8 image of the rectangle's size divided by `factor`, and keeps its buffer while
// that size stays the same; a UINT8 destination of that size with pixels, such as a view, is filled as it is. Green
// stands for luminance where a format has no Y. A block gives its top-left sample, except that factor 2 averages a
// diagonal and factors 3 and 4 the samples at offsets 0 and 2; means are truncated. kErrorArgument for a rectangle
// that is not inside the source, and kErrorMemory also for a result without pixels.
#pragma once

#include "image/kvr_swp_image.h"

using kvr_swp_LuminanceReduction = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                 const RectInt32* rect, int32_t factor);

kvr_swp_LuminanceReduction kvr_swp_ImageRgb888_toYUint8Shrink;
// Reads a source of another family as BGRA8888.
kvr_swp_LuminanceReduction kvr_swp_ImageUint8888_toYUint8Shrink;
// Starts at the left edge rounded down to even. kErrorUnsupported for a source of another family.
kvr_swp_LuminanceReduction kvr_swp_ImageYuv422Interleaved_toYUint8Shrink;
// kErrorArgument for a source of another family.
kvr_swp_LuminanceReduction kvr_swp_ImageYuv444Interleaved_toYUint8Shrink;
