// How the codec's foundation differs from the panorama library's, which has kvr_swp_variant.h.
#pragma once

#include "kavrin/still_codec.h"

// What the environment holds beside the heap.
struct kvr_sqc_EnvExtension {
  kavrin_StillCodecCallback callbacks;
};

// Images.
inline constexpr unsigned kvr_sqc_kFormatCount = 68;
inline constexpr unsigned kvr_sqc_kViewableFormatCount = 66;
inline constexpr bool kvr_sqc_kEmptyViewsAreNull = true;

// The work queue takes a kernel without items as a marker, and knows its core by another name.
inline constexpr int32_t kvr_sqc_kFewestKernelItems = 0;
#define kvr_sqc_Pel_enqueueCommand kvr_sqc_Pel_dispatch
