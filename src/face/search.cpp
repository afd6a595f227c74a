#include "face/search.h"

#include "face/maps/pixels.h"

using namespace face;

LibraryStatus kvr_swp_FaceFinderUtil_toRectInt32(RectInt32* rect, const FaceFinderFace* face) {
  *rect = {face->x, face->y, face->x + face->size, face->y + face->size};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderUtil_scaleRect(RectInt32* scaled, const RectInt32* rect, int32_t factor) {
  const int32_t x = (rect->left + rect->right) / 2, y = (rect->top + rect->bottom) / 2;
  const int32_t halfWidth = scaleQ15(widthOf(*rect) / 2, factor), halfHeight = scaleQ15(heightOf(*rect) / 2, factor);
  *scaled = {x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderUtil_setItImage(kvr_swp_FaceFinderImage32* integral, const kvr_swp_Image* image,
                                                RectInt32* rect, int32_t ratio) {
  if (ratio < 1 || !hasPixels(image)) return kErrorArgument;
  *rect = cutToImage(*rect, image);
  KVR_TRY(kvr_swp_FaceFinderImage32_init(integral, sampleCount(widthOf(*rect), ratio),
                                         sampleCount(heightOf(*rect), ratio)));
  return kvr_swp_FaceFinderImage32_set(integral, image, rect->left, rect->top, ratio);
}

LibraryStatus kvr_swp_FaceFinderUtil_find(kvr_swp_FaceClassifier* classifier, const kvr_swp_FaceFinderImage32* integral,
                                          kvr_swp_FaceFinderCmap* colourMap, const RectInt32* rect,
                                          const FaceFinderFace* face, int32_t step, std::span<const int32_t> scales) {
  classifier->recordCount = 0;
  if (integral->ratio < 1) return kErrorState;
  for (const int32_t factor : scales) {
    const int32_t size = scaleQ15(face->size, factor);
    const int64_t scale = windowScale(size, integral->ratio);
    if (scale < kQ15One || scale > kMaxWindowScale) continue;
    KVR_TRY(kvr_swp_FaceClassifier_find(classifier, integral, colourMap, rect, size, step, face->rotation));
    if (classifier->recordCount > 0) break;
  }
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderUtil_searchAround(kvr_swp_FaceClassifier* classifier, const kvr_swp_Image* image,
                                                  kvr_swp_FaceFinderImage32* integral,
                                                  kvr_swp_FaceFinderCmap* colourMap, const FaceFinderFace* face,
                                                  int32_t step, std::span<const int32_t> scales, int32_t reach) {
  classifier->recordCount = 0;
  RectInt32 rect;
  kvr_swp_FaceFinderUtil_toRectInt32(&rect, face);
  kvr_swp_FaceFinderUtil_scaleRect(&rect, &rect, reach);
  KVR_TRY(kvr_swp_FaceFinderUtil_setItImage(integral, image, &rect, kvr_swp_FaceFinderUtil_getShrinkRatio(face->size)));
  return kvr_swp_FaceFinderUtil_find(classifier, integral, colourMap, &rect, face, step, scales);
}
