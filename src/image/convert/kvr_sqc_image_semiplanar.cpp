/*
 * Fills images that keep luma in one plane and chroma pairs in a second, and converts them to
 * packed RGB through shared reader and writer templates. The 4:2:0 reader uses the byte formulas
 * and the 4:2:2 reader the Q15 ones, so the same YUV values can give slightly different colours.
 * For 4:2:0 the work is done in the rectangle forms, which the whole-image forms call; 4:2:2 has
 * whole-image forms alone.
 */
#include "image/convert/kvr_sqc_image_semiplanar.h"

#include "image/convert/kvr_sqc_conversion_kernels.h"

using namespace kvr_sqc_image;

namespace {

using Reader420 = YuvReader<colour::ByteFormulas, kFormatYuv420Semiplanar>;
using Reader422 = YuvReader<colour::Q15Formulas, kFormatYuv422Semiplanar>;

LibraryStatus fill(const kvr_sqc_Image* image, ImageFormat format, uint8_t luma, uint8_t first, uint8_t second) {
  // The second plane is filled even if the first reports an error, and the two statuses are
  // merged.
  return fillPlane(image, format, 0, std::array{luma}) | fillPlane(image, format, 1, std::array{first, second});
}

}  // namespace

LibraryStatus kvr_sqc_ImageYuv420Semiplanar_clear(kvr_sqc_Image* image, uint8_t luma, uint8_t first, uint8_t second) {
  return fill(image, kFormatYuv420Semiplanar, luma, first, second);
}

LibraryStatus kvr_sqc_ImageYuv422Semiplanar_clear(kvr_sqc_Image* image, uint8_t luma, uint8_t first, uint8_t second) {
  return fill(image, kFormatYuv422Semiplanar, luma, first, second);
}

LibraryStatus kvr_sqc_ImageYuv420Semiplanar_toRgb888(kvr_sqc_Image* destination, const kvr_sqc_Image* source) {
  return kvr_sqc_convertWhole<kvr_sqc_ImageYuv420Semiplanar_toRgb888Rect>(destination, source);
}

LibraryStatus kvr_sqc_ImageYuv420Semiplanar_toUint8888(kvr_sqc_Image* destination, const kvr_sqc_Image* source) {
  RectInt32 rect = boundsOf(destination);
  return kvr_sqc_ImageYuv420Semiplanar_toUint8888Rect(destination, source, &rect);
}

LibraryStatus kvr_sqc_ImageYuv420Semiplanar_toRgb888Rect(kvr_sqc_Image* destination, const kvr_sqc_Image* source,
                                                         RectInt32* rect) {
  roundToChromaGroups(*rect, destination, kFormatYuv420Semiplanar);
  return writeRgb<Rgb888Pixels>(destination, Reader420{source}, *rect);
}

LibraryStatus kvr_sqc_ImageYuv420Semiplanar_toUint8888Rect(kvr_sqc_Image* destination, const kvr_sqc_Image* source,
                                                           RectInt32* rect) {
  // Checked before the rounding, so that an unsupported destination leaves the caller's rectangle
  // as it was.
  if (!kvr_sqc_Image_isUint8888(destination->format)) return kErrorUnsupported;
  roundToChromaGroups(*rect, destination, kFormatYuv420Semiplanar);
  return writeUint8888(destination, Reader420{source}, *rect);
}

LibraryStatus kvr_sqc_ImageYuv422Semiplanar_toRgb888(kvr_sqc_Image* destination, const kvr_sqc_Image* source) {
  // The width comes from the destination and the height from the source: 640x480 and 720x400 give
  // 640 columns by 400 rows.
  return writeRgb<Rgb888Pixels>(destination, Reader422{source}, {0, 0, destination->width, source->height});
}

LibraryStatus kvr_sqc_ImageYuv422Semiplanar_toUint8888(kvr_sqc_Image* destination, const kvr_sqc_Image* source) {
  return writeUint8888(destination, Reader422{source}, {0, 0, destination->width, source->height});
}
