// The checked forms of component_order.h. A format of another family gives kErrorUnsupported.
#pragma once

#include "image/component_order.h"
#include "image/kvr_swp_image.h"

// A failure sets the offsets to 0.
LibraryStatus kvr_swp_ImageRgb888_getRgbIndex(const kvr_swp_Image* image, int32_t* r, int32_t* g, int32_t* b);

// A failure leaves the offsets as they were.
LibraryStatus kvr_swp_ImageUint8888_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a,
                                                     ImageFormat format);
LibraryStatus kvr_swp_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                         ImageFormat format);
LibraryStatus kvr_swp_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, ImageFormat format);
