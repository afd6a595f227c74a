// How well two luma images agree under a motion, whatever the brightness of each.
#pragma once

#include "image/kvr_swp_image.h"
#include "panorama/solver/mvec8_real.h"

namespace motion {

// The bilinear weights for blocks that lie well inside the other image. Blocks at its edge always take 15 bits.
enum class SampleWeights { k8Bits, k15Bits };

struct LumaDifference {
  int64_t squares;  // The squared differences that remain once each block's mean difference is taken out.
  int64_t pixels;   // 0 when the images do not overlap.
};

// Compares `base`, in blocks of 2^blockShift pixels a side, with the places in `current` that the motion maps it to.
// kErrorArgument unless both are UINT8; kErrorMemory without room for a row of block corners.
LibraryStatus measureLumaDifference(LumaDifference* difference, const kvr_swp_Image* base, const kvr_swp_Image* current,
                                    const kvr_swp_Mvec8Real* baseToCurrent, int32_t blockShift, SampleWeights weights,
                                    kvr_swp_Env* env);

}  // namespace motion
