// Looking for a face again near where it was.
#pragma once

#include "face/classifier.h"

LibraryStatus kvr_swp_FaceFinderUtil_toRectInt32(RectInt32* rect, const FaceFinderFace* face);
// About its centre, by a Q15 factor.
LibraryStatus kvr_swp_FaceFinderUtil_scaleRect(RectInt32* scaled, const RectInt32* rect, int32_t factor);

// Cuts the rectangle to the image and builds the integral image over it.
LibraryStatus kvr_swp_FaceFinderUtil_setItImage(kvr_swp_FaceFinderImage32* integral, const kvr_swp_Image* image,
                                                RectInt32* rect, int32_t ratio);

// Tries the face's own turn at its size times each Q15 scale that suits the integral image, until one gives records.
LibraryStatus kvr_swp_FaceFinderUtil_find(kvr_swp_FaceClassifier* classifier, const kvr_swp_FaceFinderImage32* integral,
                                          kvr_swp_FaceFinderCmap* colourMap, const RectInt32* rect,
                                          const FaceFinderFace* face, int32_t step, std::span<const int32_t> scales);

// Both of the above, over the face's square times the Q15 `reach`.
LibraryStatus kvr_swp_FaceFinderUtil_searchAround(kvr_swp_FaceClassifier* classifier, const kvr_swp_Image* image,
                                                  kvr_swp_FaceFinderImage32* integral,
                                                  kvr_swp_FaceFinderCmap* colourMap, const FaceFinderFace* face,
                                                  int32_t step, std::span<const int32_t> scales, int32_t reach);

namespace face {

// How many samples the integral image takes of so many pixels.
constexpr int32_t sampleCount(int32_t pixels, int32_t ratio) { return pixels / ratio & ~1; }

// The part of the rectangle in the image. It may be empty, but it is never inverted or outside.
constexpr RectInt32 cutToImage(const RectInt32& rect, const kvr_swp_Image* image) {
  const int32_t left = std::clamp(rect.left, 0, image->width), top = std::clamp(rect.top, 0, image->height);
  return {left, top, std::clamp(rect.right, left, image->width), std::clamp(rect.bottom, top, image->height)};
}

}  // namespace face
