// Pictures of a sweep. The panorama is made of the selected frames for which a still was requested, and its rectangles
// are in the pixels of its canvas.
#pragma once

#include "panorama/engine/sweep/sweep.h"

// Whole cells around all frames, and the largest rectangle of cells that they fill. Both are zeros without a frame.
LibraryStatus kvr_swp_Panorama4_getBoundingRect(kvr_swp_Panorama4* self, RectInt32* rect);
LibraryStatus kvr_swp_Panorama4_getClippingRect(kvr_swp_Panorama4* self, RectInt32* rect);

// Renders `rect`, or with null the bounding rectangle, into an image of that size, and stops the task worker. The
// stills come from the image callbacks; without those it gives kErrorState. With kSweepColourCorrection and no loaded
// motions they first go through kvr_swp_Panorama4_perturb, which changes their colours and adopts their size.
LibraryStatus kvr_swp_Panorama4_outputImage(kvr_swp_Panorama4* self, kvr_swp_Image* out, const RectInt32* rect);

// The same through a final image maker, on a cylinder and with its seams and corrections. `rect` returns with the
// clipping rectangle in the pixels of `out`. With null, `out` is given a buffer of the panorama's size.
LibraryStatus kvr_swp_Panorama4_outputImage2(kvr_swp_Panorama4* self, kvr_swp_Image* out, RectInt32* rect);

// The sweep's own canvas, reduced to fit `out`, with the latest frame and the guide's targets over it. An empty `out`
// is given the canvas's size. kErrorUnsupported without kSweepOwnPreview.
LibraryStatus kvr_swp_Panorama4_getPreviewImage(kvr_swp_Panorama4* self, kvr_swp_Image* out,
                                                const kvr_swp_Image* currentFrame);
