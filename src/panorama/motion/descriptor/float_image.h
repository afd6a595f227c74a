// Images of single-precision floats, and their Gaussian blur.
#pragma once

#include <span>

#include "image/kvr_swp_image.h"

namespace motion {

LibraryStatus initFloats(kvr_swp_Image* image, int32_t width, int32_t height);
// Plane 0 of the source is read as a byte to a pixel.
LibraryStatus convertToFloats(kvr_swp_Image* destination, const kvr_swp_Image* source);

// Scales the taps to a sum of one. Taps that are all zero stay so.
void normalizeKernel(std::span<float> taps);

struct GaussianKernel {
  static constexpr int32_t kMaxRadius = 21;

  // Taps no larger than `cutoff` are dropped, and the rest sum to one.
  GaussianKernel(float sigma, float cutoff);

  std::array<float, kMaxRadius + 1> taps;  // From the centre outwards.
  int32_t radius = kMaxRadius;
};

// Sizes the destination, which may be the source, and the scratch image. The edge pixels repeat beyond the edges.
LibraryStatus gaussianBlur(kvr_swp_Image* destination, const kvr_swp_Image* source, const GaussianKernel& kernel,
                           kvr_swp_Image* scratch);

}  // namespace motion
