/*
 * Fills RGB565 images and converts them by handing one reader to the shared writers. Only the
 * interleaved 4:2:2 path remaps columns, to deal with odd widths.
 */
#include "image/convert/kvr_swp_image_rgb565.h"

#include <bit>

#include "image/convert/kvr_swp_conversion_kernels.h"

using namespace kvr_swp_image;

using Reader = RgbReader<Rgb565Pixels>;

LibraryStatus kvr_swp_ImageRgb565_clear(kvr_swp_Image* image, uint16_t word) {
  return fillPlane(image, kFormatRgb565, 0, std::bit_cast<std::array<uint8_t, 2>>(word));
}

LibraryStatus kvr_swp_ImageRgb565_toRgb888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeRgb<Rgb888Pixels>(destination, Reader{source}, boundsOf(destination));
}

LibraryStatus kvr_swp_ImageRgb565_toUint8888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeUint8888(destination, Reader{source}, {0, 0, destination->width, source->height});
}

LibraryStatus kvr_swp_ImageRgb565_toYuv422Interleaved(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                      const RectInt32* rect) {
  const RectInt32 part = rect ? *rect : boundsOf(source);
  // The end of the columns that are read. A source of one column has no group to repeat.
  const ptrdiff_t right = !rect && part.right > 1 ? part.right & ~1 : part.right;
  const auto sourceColumn = [left = part.left, right](ptrdiff_t x) {
    // Columns past the end repeat the last group. For a null rectangle on 5 source columns, right
    // is 4 and lastGroup is 2, so columns 4 and 5 read 2 and 3. When the last group has one
    // column, the outer clamp doubles that column instead.
    const ptrdiff_t lastGroup = (right - left - 1) & ~1;
    return std::min(left + std::min(x & ~1, lastGroup) + (x & 1), right - 1);
  };
  // With 5 source columns and a part that ends at 4, one group is added.
  const int32_t extraGroups = source->width % 2 != 0 && part.right < source->width;
  return writeYuv422Interleaved(destination, Reader{source}, part, extraGroups, sourceColumn);
}
