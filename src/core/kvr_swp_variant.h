// How the panorama library's foundation differs from the codec's, which has kvr_sqc_variant.h.
#pragma once

// What the environment holds beside the heap.
struct kvr_swp_EnvExtension {};
