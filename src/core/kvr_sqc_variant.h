// How the codec's foundation differs from the panorama library's, which has kvr_swp_variant.h.
#pragma once

#include "kavrin/still_codec.h"

// What the environment holds beside the heap.
struct kvr_sqc_EnvExtension {
  kavrin_StillCodecCallback callbacks;
};
