/*
 * Refuses unusable arguments, then gives the destination the rectangle's size divided by the
 * factor, leaving alone a UINT8 destination that already fits.
 */
#include "image/luminance/kvr_swp_block_sampling.h"

LibraryStatus kvr_swp_image::prepareLuminance(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                              const RectInt32* rect, int32_t factor) {
  if (!destination || !source || !rect || destination == source || factor < 0) return kErrorArgument;
  if (rect->right < rect->left || rect->bottom < rect->top || !contains(boundsOf(source), *rect)) return kErrorArgument;
  if (!isEmpty(*rect) && !source->plane[0]) return kErrorArgument;

  // Incomplete blocks at the right and bottom are dropped: 101 / 4 gives 25. Factor 0 gives an
  // empty size instead of a division by zero.
  const auto reduced = [factor](int32_t length) { return factor > 0 ? length / factor : 0; };
  const int32_t width = reduced(widthOf(*rect)), height = reduced(heightOf(*rect));
  // So that a view can take the rows of one band.
  const bool prepared = destination->format == kFormatUint8 && hasPixels(destination) &&
                        boundsOf(destination) == RectInt32{0, 0, width, height};
  if (!prepared) KVR_TRY(kvr_swp_Image_init(destination, width, height, nullptr, kFormatUint8));
  return destination->plane[0] ? kOk : kErrorMemory;
}
