/*
 * Chooses a luminance reduction from the source's format and forwards the call to it. reductionOf
 * is the single table behind both the dispatch and the question whether a format is supported, so
 * the two answers agree. The RGB565 and one-byte reductions are defined here as well, on top of
 * the shared block sampling.
 */
#include "image/luminance/kvr_swp_luminance.h"

#include "core/numeric.h"
#include "image/colour.h"
#include "image/luminance/kvr_swp_bayer_luminance.h"
#include "image/luminance/kvr_swp_block_sampling.h"

using namespace kvr_swp_image;

namespace {

struct Rgb565Greens {
  // Green is unpacked from the 16-bit word before any averaging, so a mean never mixes bits of
  // other channels.
  static uint32_t at(const uint8_t* row, ptrdiff_t x) {
    return colour::expandRgb565(loadUnaligned<uint16_t>(row + 2 * x)).g;
  }
};

kvr_swp_LuminanceReduction* reductionOf(ImageFormat format) {
  if (format == kFormatRgb565) return kvr_swp_ImageRgb565_toYUint8Shrink;
  if (format == kFormatRgb888) return kvr_swp_ImageRgb888_toYUint8Shrink;
  if (format == kFormatUint8) return kvr_swp_ImageUint8_toYUint8Shrink;
  if (kvr_swp_Image_isUint8888(format)) return kvr_swp_ImageUint8888_toYUint8Shrink;
  if (kvr_swp_Image_isYuv422Interleaved(format)) return kvr_swp_ImageYuv422Interleaved_toYUint8Shrink;
  if (kvr_swp_Image_isYuv444Interleaved(format)) return kvr_swp_ImageYuv444Interleaved_toYUint8Shrink;
  // The interleaved families have been taken out above, so what arrives here is read as one luma
  // byte per pixel of plane 0.
  if (kvr_swp_Image_isYuv(format)) return kvr_swp_ImageYuvPlanarSemiplanar_toYUint8Shrink;
  if (kvr_swp_Image_isBayer8(format)) return kvr_swp_ImageBayer8_toYUint8Shrink;
  if (kvr_swp_Image_isBayer10Unpacked(format)) return kvr_swp_ImageBayer10Unpacked_toYUint8Shrink;
  if (kvr_swp_Image_isBayer10M8L2Packed(format)) return kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink;
  if (kvr_swp_Image_isBayer12Unpacked(format)) return kvr_swp_ImageBayer12Unpacked_toYUint8Shrink;
  if (kvr_swp_Image_isBayer16(format)) return kvr_swp_ImageBayer16_toYUint8Shrink;
  return nullptr;
}

}  // namespace

bool kvr_swp_Image_hasLuminance(ImageFormat format) { return reductionOf(format) != nullptr; }

LibraryStatus kvr_swp_Image_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                           const RectInt32* rect, int32_t factor) {
  // Both tests come before the destination is touched. Null must be caught here because the format
  // is read next; the other arguments are left to the chosen reduction.
  if (factor == 0 || !source) return kErrorArgument;
  kvr_swp_LuminanceReduction* reduce = reductionOf(source->format);
  return reduce ? reduce(destination, source, rect, factor) : kErrorUnsupported;
}

LibraryStatus kvr_swp_ImageRgb565_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                 const RectInt32* rect, int32_t factor) {
  return reduceToLuminance<2, Rgb565Greens>(destination, source, rect, factor);
}

LibraryStatus kvr_swp_ImageUint8_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                const RectInt32* rect, int32_t factor) {
  return reduceToLuminance<1>(destination, source, rect, factor);
}
