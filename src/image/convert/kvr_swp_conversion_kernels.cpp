/*
 * Checks that an image has the memory for a rectangle, rounds rectangles to chroma groups and
 * works out Bayer byte offsets for the conversion templates.
 */
#include "image/convert/kvr_swp_conversion_kernels.h"

namespace kvr_swp_image {

bool holds(const kvr_swp_Image* image, ImageFormat format, const RectInt32& rect) {
  if (!contains(boundsOf(image), rect)) return false;
  const FormatLayout &own = layoutOf(image->format), &wanted = layoutOf(format);
  for (int plane = 0; plane < wanted.planeCount; ++plane) {
    // Row padding does not count as pixels, even where the pitch covers it.
    const int64_t rowBytes = std::min<int64_t>(image->pitch[plane], own.minimalPitch(plane, image->width));
    if (!image->plane[plane] || rowBytes < wanted.plane[plane].rowBytes(rect.right)) return false;
    if (own.storedRows(plane, image->height) < wanted.plane[plane].rows(rect.bottom)) return false;
  }
  return true;
}

void roundToChromaGroups(RectInt32& rect, const kvr_swp_Image* destination, ImageFormat format) {
  const auto round = [](int32_t& begin, int32_t& end, int32_t edge, int shift) {
    // With a shift of 1, columns 3 to 7 become 2 to 6, but the end stays at 7 in an image 7 wide.
    begin &= -(1 << shift);
    if (end != edge) end &= -(1 << shift);
  };
  round(rect.left, rect.right, destination->width, layoutOf(format).granuleShiftX);
  round(rect.top, rect.bottom, destination->height, layoutOf(format).granuleShiftY);
}

kvr_swp_BayerOffsets bayerOffsets(ImageFormat pattern, const RgbOrder& order) {
  kvr_swp_BayerOffsets offsets;
  for (int site = 0; site < 4; ++site) {
    const char letter = componentLetters(pattern)[site];
    // Odd sites lie in the pair's second pixel, 3 bytes on: BGGR from RGB gives 2, 4, 1, 3.
    offsets[site] = site % 2 * 3 + (letter == 'R' ? order.r : letter == 'G' ? order.g : order.b);
  }
  return offsets;
}

}  // namespace kvr_swp_image
