// The blend-mask maker's two blurs. Both repeat the edges, and write another image of the source's size and format.
#pragma once

#include "concurrent/kvr_swp_pel.h"
#include "image/kvr_swp_image.h"

// A box of up to 256 pixels a side, or a copy for 0. Only UINT8 and YUV444_YUV are blurred; any other format gives
// kErrorUnsupported. The scratch memory comes from `scratch`, or else from the destination's heap. With a work queue
// that is not null, bands of rows are blurred at once, and give the same bytes.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_boxBlur(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                      int32_t side, kvr_swp_Pel* workQueue = nullptr,
                                                      kvr_swp_Env* scratch = nullptr);

// For UINT8: the larger of each value and its 3 x 3 binomial blur.
void kvr_swp_Panorama4BlendMaskMaker_blurMax(kvr_swp_Image* destination, const kvr_swp_Image* source);
