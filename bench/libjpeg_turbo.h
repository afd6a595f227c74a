// libjpeg-turbo as a black box, loaded at run time if it is installed: the decode that the end of a capture is
// measured against.
#pragma once

#include <optional>

#include "image/kvr_swp_image.h"

namespace bench {

// The fastest of a few decodes of an NV21 still, encoded at quality 95 with 4:2:0 chroma, into planar YUV with the
// fast DCT. Nothing when libjpeg-turbo is not installed or fails.
std::optional<double> turboDecodeMilliseconds(const kvr_swp_Image& still);

}  // namespace bench
