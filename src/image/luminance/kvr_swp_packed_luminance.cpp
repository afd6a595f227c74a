/*
 * Reduces packed RGB and interleaved YUV images by sampling one byte per pixel, green or Y. The
 * component order of the format gives that byte's offset, and the shared block sampling does the
 * rest once the destination is prepared.
 */
#include "image/luminance/kvr_swp_packed_luminance.h"

#include "image/component_order.h"
#include "image/luminance/kvr_swp_block_sampling.h"

using namespace kvr_swp_image;

namespace {

// The 4:2:2 orders whose two lumas are neighbours, such as YYUV.
struct AdjacentLumas {
  // Pixels 0, 1, 2 and 3 are at bytes 0, 1, 4 and 5. x must count from an even pixel, or the pairs
  // would split in the wrong place.
  static uint32_t at(const uint8_t* row, ptrdiff_t x) { return row[x + (x & ~1)]; }
};

}  // namespace

LibraryStatus kvr_swp_ImageRgb888_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                 const RectInt32* rect, int32_t factor) {
  return reduceToLuminance<3>(destination, source, rect, factor, rgbOrderOf(kFormatRgb888).g);
}

LibraryStatus kvr_swp_ImageUint8888_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                   const RectInt32* rect, int32_t factor) {
  // The order is needed before the shared checks have run, so a null source also takes the
  // fallback here and is refused inside reduceToLuminance.
  const ImageFormat format = source && kvr_swp_Image_isUint8888(source->format) ? source->format : kFormatBgra8888;
  return reduceToLuminance<4>(destination, source, rect, factor, rgbOrderOf(format).g);
}

LibraryStatus kvr_swp_ImageYuv422Interleaved_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                            const RectInt32* rect, int32_t factor) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  if (!kvr_swp_Image_isYuv422Interleaved(source->format)) return kErrorUnsupported;
  const Yuv422Order order = yuv422OrderOf(source->format);
  const auto sample = order.secondY == order.firstY + 1 ? sampleBlocks<AdjacentLumas> : sampleBlocks<ByteSamples<2>>;
  // Two pixels share four bytes and firstY counts from the start of such a group, so left 7 starts
  // at byte 12, the group of pixels 6 and 7.
  sample(destination, rowOf(source, rect->top) + ptrdiff_t{rect->left / 2} * 4 + order.firstY, source->pitch[0],
         factor);
  return kOk;
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                            const RectInt32* rect, int32_t factor) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  if (!kvr_swp_Image_isYuv444Interleaved(source->format)) return kErrorArgument;
  const uint8_t* corner = rowOf(source, rect->top) + ptrdiff_t{rect->left} * 3 + yuv444OrderOf(source->format).y;
  sampleBlocks<ByteSamples<3>>(destination, corner, source->pitch[0], factor);
  return kOk;
}
