// Finds keypoints: the places where a measure of the image peaks in both position and scale.
#pragma once

#include "collection/kvr_swp_array_list.h"
#include "panorama/motion/descriptor/float_image.h"

inline constexpr int kKeyPointScaleShift = 10;

struct KeyPoint {
  int32_t x;  // Q15 pixels.
  int32_t y;
  int32_t scale;  // Eight times sigma, in Q10 pixels.
  int32_t strength;
};

struct kvr_swp_BlobDetector {
  // All images hold floats.
  kvr_swp_Image work;  // The input, which a detection blurs in place.
  kvr_swp_Image scratch;
  int32_t width;  // 0 without a successful init.
  int32_t height;
  int32_t maxKeypoints = 256;
  std::array<kvr_swp_Image, 3> responses;  // Of three scales in a row. They take turns.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_BlobDetector(kvr_swp_BlobDetector* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_BlobDetector(kvr_swp_BlobDetector* self);
KVR_LIFE_CYCLE(kvr_swp_, BlobDetector);

// Takes a copy of an 8-bit image. Each detection needs an init of its own, and gives kErrorState without any.
LibraryStatus kvr_swp_BlobDetector_init(kvr_swp_BlobDetector* self, const kvr_swp_Image* image);

// Both replace the contents of a list of KeyPoint, strongest first.
// At most maxKeypoints blobs, by the determinant of the Hessian, placed to a fraction of a pixel.
LibraryStatus kvr_swp_BlobDetector_getKeyPointList(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* out);
// At most 1024 corners, on whole pixels, and at most 32 in each cell of a 16 by 16 grid.
LibraryStatus kvr_swp_BlobDetector_getKeyPoints(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* out);

// Of an image of floats. The destination may be the source.
LibraryStatus kvr_swp_BlobDetector_gaussianBlur(kvr_swp_BlobDetector* self, kvr_swp_Image* destination,
                                                const kvr_swp_Image* source, float sigma);
inline constexpr auto kvr_swp_BlobDetector_normalizeKernel = motion::normalizeKernel;
