// Prepares a sweep's stills for its own final render: aligns them once more, and levels their colours.
#pragma once

#include "panorama/engine/sweep/sweep.h"

// The sweep's frame size becomes the stills' size, in which its motions are given from then on.
//
// With a positive angle of view the engine refines the stills' motions, which become the loaded ones; that must come
// before the sweep's end. With kSweepColourCorrection the pixels of the stills are changed so that they agree where
// they overlap; a format that cannot be levelled gives kErrorUnsupported. The stills come from the image callbacks, and
// without those it gives kErrorState.
LibraryStatus kvr_swp_Panorama4_perturb(kvr_swp_Panorama4* self, int32_t width, int32_t height, double angleOfView);

// A Gaussian blur with a sigma of 7.5 samples. All three are INT32 images of one size, and `out` may be `in`.
void kvr_swp_Panorama4_perturbImage(kvr_swp_Image* out, const kvr_swp_Image* in, kvr_swp_Image* temporary);

namespace engine {

// No still is changed unless all of them could be read and all memory was found.
LibraryStatus levelColours(kvr_swp_Panorama4* self);

}  // namespace engine
