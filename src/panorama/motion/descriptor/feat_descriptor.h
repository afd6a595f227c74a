// Describes keypoints by the gradients around them, turned to their dominant orientation.
//
// Use: init, set useGradient, setImage, and then getFeat6 and kvr_swp_FeatVector_normalize for each keypoint.
#pragma once

#include "panorama/motion/descriptor/feat_vector.h"
#include "panorama/motion/descriptor/float_image.h"

namespace motion {

inline constexpr int32_t kOrientationBins = 24;

struct Gradient {
  float magnitude;
  float angle;  // Radians from +x towards +y, up to a full turn and a rounding error.
};

}  // namespace motion

struct kvr_swp_FeatDescriptor {
  const kvr_swp_Image* image;  // The caller's, of 8 bits. It must last until setImage.
  int32_t width;
  int32_t height;
  int32_t params;
  kvr_swp_Image integral;  // Of the image of the first setImage.
  kvr_swp_Image gradient;  // A Gradient for each pixel off the border. Empty until it has been computed.
  bool useGradient;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FeatDescriptor(kvr_swp_FeatDescriptor* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FeatDescriptor(kvr_swp_FeatDescriptor* self);
KVR_LIFE_CYCLE(kvr_swp_, FeatDescriptor);

LibraryStatus kvr_swp_FeatDescriptor_init(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* image);
// Adds option bits, which are kept for the caller and change no result.
LibraryStatus kvr_swp_FeatDescriptor_setParams(kvr_swp_FeatDescriptor* self, int32_t bits);
// The gradients are those of the image given to init.
LibraryStatus kvr_swp_FeatDescriptor_setImage(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* image);

// (x, y) is in Q15 pixels and the size in Q10. Only pixels inside the image count. kErrorState without gradients.
LibraryStatus kvr_swp_FeatDescriptor_getFeat6(const kvr_swp_FeatDescriptor* self, kvr_swp_FeatVector* out, int32_t x,
                                              int32_t y, int32_t size);

// Smooths an 8-bit image and computes the builder's gradients from it.
LibraryStatus kvr_swp_FeatDescriptor_calSumEdgImageO(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* source);
inline constexpr auto kvr_swp_FeatDescriptor_normalizeKernel = motion::normalizeKernel;

// Both size the destination, whose unsigned 32-bit sums wrap.
// Element (x + 1, y + 1) is the sum of the source up to and including (x, y).
LibraryStatus kvr_swp_FeatDescriptor_calcIntegralImage(kvr_swp_Image* destination, const kvr_swp_Image* source);
// Each pixel off the border has kOrientationBins sums of the gradient strengths up to and including it, by direction:
// 0 for -x, 6 for -y, 12 for +x and 18 for +y.
LibraryStatus kvr_swp_FeatDescriptor_calSumEdgImage(kvr_swp_Image* destination, const kvr_swp_Image* source);
