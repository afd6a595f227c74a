/*
 * Fills four-channel images and converts them to RGB and YUV. The reader from readerOf carries the
 * channel order of the image's format, and the shared writers draw on it. The planar and
 * semiplanar conversions meet in toPlanes, which settles the area to cover, while the interleaved
 * 4:2:2 path supplies its own column mapping.
 */
#include "image/convert/kvr_swp_image_uint8888.h"

#include "image/convert/kvr_swp_conversion_kernels.h"

using namespace kvr_swp_image;

namespace {

// The fallback order keeps the lookup within the four-channel formats, whatever format the image
// carries.
RgbReader<Uint8888Pixels> readerOf(const kvr_swp_Image* image) {
  return {image, {rgbOrderOf(kvr_swp_Image_isUint8888(image->format) ? image->format : kFormatBgra8888)}};
}

// Only 4:2:2 takes its width from the destination. With a source of 641 by 480 and a destination
// 640 wide, 4:2:2 covers 640 by 480, but 4:2:0 and 4:4:4 ask for 641 by 480.
template <ImageFormat layout>
LibraryStatus toPlanes(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  constexpr bool kIs422 = kvr_swp_Image_isYuv422(layout) || kvr_swp_Image_isYvu422(layout);
  return writeYuv<layout>(destination, readerOf(source),
                          {0, 0, (kIs422 ? destination : source)->width, source->height});
}

}  // namespace

LibraryStatus kvr_swp_ImageUint8888_clear(kvr_swp_Image* image, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  const Uint8888Pixels pixels = readerOf(image).pixels;
  std::array<uint8_t, 4> pixel{};
  pixels.store(pixel.data(), 0, {r, g, b});
  // Alpha goes in after the colours, at the place that the order gives, so it stands whatever
  // store leaves in that byte. In RGBA8888, b 1, g 2, r 3 and a 4 become the bytes 3, 2, 1, 4.
  pixel[pixels.order.a] = a;
  return fillPlane(image, kFormatBgra8888, 0, pixel);
}

LibraryStatus kvr_swp_ImageUint8888_toRgb888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeRgb<Rgb888Pixels>(destination, readerOf(source), boundsOf(destination));
}

LibraryStatus kvr_swp_ImageUint8888_toRgb565(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeRgb<Rgb565Pixels>(destination, readerOf(source), boundsOf(destination));
}

LibraryStatus kvr_swp_ImageUint8888_toYuv422Interleaved(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        const RectInt32* rect) {
  const RectInt32 part = rect ? *rect : boundsOf(source);
  // Clamps to the source's last column and not to the part's. For columns 2 to 4 of a source 8
  // wide, output column 3 reads column 5, just outside the part. Only at the source's own edge
  // does the last column repeat.
  const auto sourceColumn = [left = part.left, last = source->width - 1](ptrdiff_t x) {
    return std::min<ptrdiff_t>(left + x, last);
  };
  return writeYuv422Interleaved(destination, readerOf(source), part, 0, sourceColumn);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv422Planar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYuv422Planar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv422Semiplanar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYuv422Semiplanar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYvu422Semiplanar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYvu422Semiplanar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv420Planar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYuv420Planar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv420Semiplanar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYuv420Semiplanar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYvu420Semiplanar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYvu420Semiplanar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv444Planar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return toPlanes<kFormatYuv444Planar>(destination, source);
}

LibraryStatus kvr_swp_ImageUint8888_toYuv444Interleaved(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeYuv444Interleaved(destination, readerOf(source));
}
