/*
 * Fills interleaved YUV images and converts them to RGB, four-channel pixels and 8-bit mosaics.
 * The 4:2:2 conversions check the format and pass a reader straight to a writer. The 4:4:4
 * conversion to RGB888 also scales, by wrapping its reader in column and row mappings, and the
 * mosaic path copies bytes without any colour formulas.
 */
#include "image/convert/kvr_swp_image_yuv_interleaved.h"

#include "image/convert/kvr_swp_conversion_kernels.h"

using namespace kvr_swp_image;

using Reader422 = YuvReader<colour::Q15Formulas, kFormatYuv422Yuyv>;
using Reader444 = YuvReader<colour::Q15Formulas, kFormatYuv444Yuv>;

// The four bytes are one group of two pixels, so the fill repeats every second pixel.
LibraryStatus kvr_swp_ImageYuv422Interleaved_clear_sub(kvr_swp_Image* image, uint8_t b0, uint8_t b1, uint8_t b2,
                                                       uint8_t b3) {
  return fillPlane(image, kFormatYuv422Yuyv, 0, std::array{b0, b1, b2, b3});
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_clear_sub(kvr_swp_Image* image, uint8_t b0, uint8_t b1, uint8_t b2) {
  return fillPlane(image, kFormatYuv444Yuv, 0, std::array{b0, b1, b2});
}

LibraryStatus kvr_swp_ImageYuv422Interleaved_toRgb888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isYuv422Interleaved(source->format)) return kErrorUnsupported;
  return writeRgb<Rgb888Pixels>(destination, Reader422{source}, boundsOf(source));
}

LibraryStatus kvr_swp_ImageYuv422Interleaved_toUint8888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isYuv422Interleaved(source->format)) return kErrorUnsupported;
  return writeUint8888(destination, Reader422{source}, boundsOf(source));
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_toRgb888Rect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                          const RectInt32* rect) {
  if (!kvr_swp_Image_isYuv444Interleaved(source->format)) return kErrorUnsupported;
  const RectInt32 part = rect ? *rect : boundsOf(source);
  // Works on a copy, so that a size of 0 can be filled in while the caller's image keeps its
  // zeros.
  kvr_swp_Image scaled = *destination;
  // The difference is taken in 64 bits, since extreme edges would overflow 32.
  if (scaled.width == 0) scaled.width = saturateToInt32(int64_t{part.right} - part.left);
  if (scaled.height == 0) scaled.height = saturateToInt32(int64_t{part.bottom} - part.top);
  // This comes before the test for an empty part: an empty rectangle is an error when the
  // destination has no size of its own, but succeeds when it has one.
  if (scaled.width < 1 || scaled.height < 1) return kErrorGeneral;
  if (isEmpty(part)) return kOk;

  const Reader444 reader{source};
  // The part is measured in the scaled picture, not in the source. The whole source must be
  // readable, because the mappings can reach any of its pixels.
  if (!contains(boundsOf(&scaled), part) || isEmpty(boundsOf(source)) || !reader.holds(boundsOf(source)))
    return kErrorArgument;
  // With a source 100 wide scaled to 200 and a part that starts at 50, output column 3 reads 53 *
  // 100 / 200 = 26. As the part lies within the scaled picture, the result stays below the
  // source's width: 199 gives 99.
  const auto sourceColumn = [&](int64_t x) { return (part.left + x) * source->width / scaled.width; };
  const auto sourceRow = [&](int64_t y) {
    return static_cast<int32_t>((part.top + y) * source->height / scaled.height);
  };
  return writeRgb<Rgb888Pixels>(&scaled, remapped(reader, sourceColumn, sourceRow),
                                {0, 0, widthOf(part), heightOf(part)});
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_toBayer8(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isBayer8(destination->format)) return kErrorArgument;
  // Red sites keep a pixel's first byte, green sites its second and blue sites its third.
  return kvr_swp_ImageYuv444Interleaved_toBayer8Rows(destination, source,
                                                     bayerOffsets(destination->format, rgbOrderOf(kFormatRgb888)));
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_toBayer8Rows(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                          const kvr_swp_BayerOffsets& offsets) {
  return writeMosaic<uint8_t>(destination, source, offsets);
}
