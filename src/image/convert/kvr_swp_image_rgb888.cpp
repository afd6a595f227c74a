/*
 * Fills three-byte RGB images and converts them to mosaics, YUV, RGB565 and four-channel pixels.
 * Each conversion wraps the source in one of two readers, RedFirst with a fixed byte order or
 * inOwnOrder with the order looked up from the image, and passes it to a shared writer. The
 * mosaics take no reader: the looked-up order goes into their byte offsets instead. The subsampled
 * planar layouts go through toSubsampled, which rounds the rectangle before it writes.
 */
#include "image/convert/kvr_swp_image_rgb888.h"

#include "image/convert/kvr_swp_conversion_kernels.h"
#include "image/kvr_swp_component_order.h"

using namespace kvr_swp_image;

namespace {

using RedFirst = RgbReader<Rgb888Pixels>;

// The order is found at run time and travels inside the pixel accessor, so the same object serves
// for reading pixels, for storing one in the fill, and for the mosaics' offsets.
RgbReader<OrderedPixels<kFormatRgb888>> inOwnOrder(const kvr_swp_Image* image) {
  RgbOrder order{};
  kvr_swp_ImageRgb888_getRgbIndex(image, &order.r, &order.g, &order.b);
  return {image, {order}};
}

// The rectangle must not be null. It is rounded in place before the write, so the caller's own
// rectangle can change. The formulas follow from the layout at compile time: 4:2:0 has a
// granuleShiftY of 1 and takes the byte formulas, while 4:2:2 has 0 and takes Q15.
template <ImageFormat layout>
LibraryStatus toSubsampled(kvr_swp_Image* destination, const kvr_swp_Image* source, RectInt32* rect) {
  using Formulas = std::conditional_t<layoutOf(layout).granuleShiftY != 0, colour::ByteFormulas, colour::Q15Formulas>;
  roundToChromaGroups(*rect, destination, layout);
  return writeYuv<layout, Formulas>(destination, RedFirst{source}, *rect);
}

}  // namespace

LibraryStatus kvr_swp_ImageRgb888_clear(kvr_swp_Image* image, uint8_t r, uint8_t g, uint8_t b) {
  std::array<uint8_t, 3> pixel{};
  // Builds one pixel in the image's own order for the fill to repeat: in BGR888, a colour of 1, 2,
  // 3 becomes the bytes 3, 2, 1.
  inOwnOrder(image).pixels.store(pixel.data(), 0, {r, g, b});
  return fillPlane(image, kFormatRgb888, 0, pixel);
}

LibraryStatus kvr_swp_ImageRgb888_toBayer8(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isBayer8(destination->format)) return kErrorArgument;
  // The offsets combine the destination's pattern with the source's byte order, so the row routine
  // needs neither format to choose a byte.
  return kvr_swp_ImageRgb888_toBayer8Rows(destination, source,
                                          bayerOffsets(destination->format, inOwnOrder(source).pixels.order));
}

LibraryStatus kvr_swp_ImageRgb888_toBayer16(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isBayer16(destination->format)) return kErrorArgument;
  return kvr_swp_ImageRgb888_toBayer16Rows(destination, source,
                                           bayerOffsets(destination->format, inOwnOrder(source).pixels.order));
}

// Uses the offsets as given and does not check the destination's format here. A caller that passes
// its own offsets must match them to both images.
LibraryStatus kvr_swp_ImageRgb888_toBayer8Rows(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                               const kvr_swp_BayerOffsets& offsets) {
  return writeMosaic<uint8_t>(destination, source, offsets);
}

LibraryStatus kvr_swp_ImageRgb888_toBayer16Rows(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                const kvr_swp_BayerOffsets& offsets) {
  // Without a shift argument byte 200 stays sample 200, unlike
  // kvr_swp_Image_conv_Rgb888ToBayer16Pattern, which stores 51200.
  return writeMosaic<uint16_t>(destination, source, offsets);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv422InterleavedRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                          const RectInt32* rect) {
  const RectInt32 part = rect ? *rect : boundsOf(source);
  // Clamps to the part and not to the source, so a lone last pixel pairs with itself: for columns
  // 2 to 4, with right at 5, output column 3 reads min(2 + 3, 4) = 4.
  const auto sourceColumn = [part](ptrdiff_t x) { return std::min<ptrdiff_t>(part.left + x, part.right - 1); };
  return writeYuv422Interleaved(destination, inOwnOrder(source), part, 0, sourceColumn);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv444Interleaved(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeYuv444Interleaved(destination, inOwnOrder(source));
}

// The rectangle is dereferenced at once, so unlike the interleaved 4:2:2 conversion this one takes
// no null for the whole source. The same holds for the RGB565 conversion below.
LibraryStatus kvr_swp_ImageRgb888_toUint8888Rect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                 const RectInt32* rect) {
  return writeUint8888(destination, RedFirst{source}, *rect);
}

LibraryStatus kvr_swp_ImageRgb888_toRgb565Rect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                               const RectInt32* rect) {
  return writeRgb<Rgb565Pixels>(destination, RedFirst{source}, *rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv422PlanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                     RectInt32* rect) {
  return toSubsampled<kFormatYuv422Planar>(destination, source, rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv422SemiplanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         RectInt32* rect) {
  return toSubsampled<kFormatYuv422Semiplanar>(destination, source, rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYvu422SemiplanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         RectInt32* rect) {
  return toSubsampled<kFormatYvu422Semiplanar>(destination, source, rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv420PlanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                     RectInt32* rect) {
  return toSubsampled<kFormatYuv420Planar>(destination, source, rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYuv420SemiplanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         RectInt32* rect) {
  return toSubsampled<kFormatYuv420Semiplanar>(destination, source, rect);
}

LibraryStatus kvr_swp_ImageRgb888_toYvu420SemiplanarRect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         RectInt32* rect) {
  return toSubsampled<kFormatYvu420Semiplanar>(destination, source, rect);
}

// Each pixel has its own chroma here, so there are no groups to round to and the source's bounds
// go straight to the writer.
LibraryStatus kvr_swp_ImageRgb888_toYuv444Planar(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return writeYuv<kFormatYuv444Planar>(destination, RedFirst{source}, boundsOf(source));
}
