// The kernels that move pixels as they are stored. They serve every family, by the format of the image they write.
#pragma once

#include "panorama/canvas/tiles/image_func.h"

namespace canvas {

Panorama4ImageFunc_copyToImage copyToImage;
Panorama4ImageFunc_copyToImageScaled copyToImageScaled;
Panorama4ImageFunc_reduce reduce;
Panorama4ImageFunc_scroll scroll;

}  // namespace canvas
