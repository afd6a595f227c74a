// The kernels that draw most of a 4:2:0 semi-planar panorama: opaque, with colour offsets, in blocks of 2 x 2 pixels.
//
// They take one cell pixel for one source pixel along the turned axes, so a block's luma comes from one window of 3 x 3
// samples with one set of 4-bit weights, and its chroma from the nearest pair.
#pragma once

#include "panorama/canvas/tiles/image_func.h"

namespace canvas {

// Null unless the rotation is 0, 90, 180 or 270 degrees.
Panorama4ImageFunc_render* blockKernelFor(int32_t rotation);

}  // namespace canvas
