// The writers that convert to RGB.
#include "jpeg/output/block_converters.h"

using namespace jpeg;

namespace {

// For 4:4:4, chroma of half width, chroma of half height, and 4:2:0.
using Converters = std::array<BlockConverter*, 4>;

// One block of an MCU whose corner is at `mcuCorner` in the image. `area` is its part that is to be written.
struct PlacedBlock {
  // The corner before clipping, from which writePixel counts a pixel's place among the samples.
  // With a corner at x = -4, image column 0 takes sample column 4.
  PointInt32 mcuCorner;
  RectInt32 area;
};

// Works in Q15, in which the contrast table already holds the luma. The chroma is the one sample
// that covers the pixel, with no interpolation, so any subsampling will do.
template <class Pixel>
void writePixel(const Pixel& pixel, kvr_sqc_Image* image, const McuSamples& mcu, PointInt32 mcuCorner, PointInt32 at) {
  const auto [u, v] = at - mcuCorner;
  const int32_t y = static_cast<int32_t>(mcu.contrastTable[mcu.at(0, u, v)]);
  const int32_t cb = mcu.at(1, u, v) - colour::kNeutralChroma, cr = mcu.at(2, u, v) - colour::kNeutralChroma;
  // One draw serves all three channels and steps the first generator, so a pixel's noise depends
  // on how many were written before it. Without dithering the state is not touched.
  const int32_t noise =
      Pixel::kDithers ? static_cast<int32_t>(drawNoise(mcu.ditherState->front(), mcu.ditherAmount)) : 0;
  // A sum may be negative or above 255 levels, hence the clamp after the shift. Green gets half
  // the noise because its 6 bits in RGB565 have steps of 4 levels, and the 5 bits of red and blue
  // have steps of 8.
  pixel.store(rowOf(image, at.y) + at.x * Pixel::kBytes, clampToByte((y + kCrToRed * cr + noise) >> kQ15Shift),
              clampToByte((y - kCbToGreen * cb - kCrToGreen * cr + noise / 2) >> kQ15Shift),
              clampToByte((y + kCbToBlue * cb + noise) >> kQ15Shift));
}

// Row by row, in squares of `side` pixels. The order decides which noise a pixel gets.
template <class Pixel, int32_t side>
void writePixels(kvr_sqc_Image* image, const McuSamples& mcu, const PlacedBlock block) {
  const Pixel pixel(image->format);
  for (int32_t y = block.area.top; y < block.area.bottom; y += side) {
    for (int32_t x = block.area.left; x < block.area.right; x += side) {
      // Squares are not clipped, so the area's width and height must be multiples of `side`: with
      // squares of 2, a width of 5 would write a sixth column.
      for (int32_t i = 0; i < side * side; ++i)
        writePixel(pixel, image, mcu, block.mcuCorner, {x + i % side, y + i / side});
    }
  }
}

template <class Visit>
void forEachBlock(const kvr_sqc_Image* image, int32_t side, const RectInt32 rect, Visit visit) {
  const RectInt32 writable = intersection(rect, boundsOf(image));
  // The grid starts at the corner of `rect`, not of its writable part, to stay in step with the
  // MCU's blocks. With a side of 8 and an image 13 pixels wide, an MCU from 0 to 16 gives areas 0
  // to 8 and 8 to 13.
  for (int32_t y = rect.top; y < writable.bottom; y += side) {
    for (int32_t x = rect.left; x < writable.right; x += side) {
      visit(PlacedBlock{{rect.left, rect.top}, intersection({x, y, x + side, y + side}, writable)});
    }
  }
}

template <class Pixel>
void toImageAll(kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  forEachBlock(image, mcu.blockSide, rect, [&](const PlacedBlock& block) { writePixels<Pixel, 1>(image, mcu, block); });
}

// The converters round a little differently, so which blocks they get is part of what the output is.
template <class Pixel>
bool suitsConverter(const kvr_sqc_Image* image, const RectInt32& area) {
  // In an image 16 pixels wide, a three-byte block at 0 passes, as 8 + 3 is within 16, and one at
  // 8 does not. The same holds for rows.
  constexpr int32_t kMargin = Pixel::kBytes == 3 ? 3 : 0;
  // A clipped block fails the size test, and so do the blocks of a scaled MCU, whose side is 4, 2
  // or 1.
  return widthOf(area) == kBlockSide && heightOf(area) == kBlockSide && area.right + kMargin <= image->width &&
         area.bottom + kMargin <= image->height;
}

template <class Pixel, const Converters& converters>
void toImageFast(kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  const Subsampling chroma = mcu.subsampling[1];
  forEachBlock(image, mcu.blockSide, rect, [&](const PlacedBlock& block) {
    const PointInt32 corner{block.area.left, block.area.top};
    if (suitsConverter<Pixel>(image, block.area)) {
      // Both shifts must be 0 or 1 to stay within the four entries: half width gives 1, half
      // height 2, and 4:2:0 gives 1 + 2 = 3. Cb's subsampling stands for Cr's too.
      converters[chroma.x + 2 * chroma.y](image, mcu, corner - block.mcuCorner, corner);
    } else if (chroma.x != 0 && widthOf(block.area) % 2 == 0 && heightOf(block.area) % 2 == 0) {
      // Squares change the sequence of the dither draws and nothing else, since pixels do not
      // otherwise depend on one another.
      writePixels<Pixel, 2>(image, mcu, block);
    } else {
      writePixels<Pixel, 1>(image, mcu, block);
    }
  });
}

// The entries stand in the order of the index that toImageFast computes, here and in the three
// tables below.
constexpr Converters kRgb565Converters{
    kvr_sqc_JpegDecFunc_Yuv444toImageRgb565_NEON, kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb565_NEON,
    kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb565_NEON, kvr_sqc_JpegDecFunc_Yuv420toImageRgb565_NEON};
constexpr Converters kRgb565WithDitherConverters{
    kvr_sqc_JpegDecFunc_Yuv444toImageRgb565WithDither_NEON, kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb565WithDither_NEON,
    kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb565WithDither_NEON, kvr_sqc_JpegDecFunc_Yuv420toImageRgb565WithDither_NEON};
constexpr Converters kRgb888Converters{
    kvr_sqc_JpegDecFunc_Yuv444toImageRgb888_NEON, kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb888_NEON,
    kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb888_NEON, kvr_sqc_JpegDecFunc_Yuv420toImageRgb888_NEON};
constexpr Converters kUint8888Converters{
    kvr_sqc_JpegDecFunc_Yuv444toImageUint8888_NEON, kvr_sqc_JpegDecFunc_Yuv422HtoImageUint8888_NEON,
    kvr_sqc_JpegDecFunc_Yuv422VtoImageUint8888_NEON, kvr_sqc_JpegDecFunc_Yuv420toImageUint8888_NEON};

constexpr auto kvr_sqc_JpegDecImageFuncRgb565_clearImage = kvr_sqc_JpegDecFunc_clearImageRgb565_NEON;
constexpr auto kvr_sqc_JpegDecImageFuncRgb565_toImageAll = toImageAll<PlainRgb565>;
constexpr auto kvr_sqc_JpegDecImageFuncRgb565_toImageFast = toImageFast<PlainRgb565, kRgb565Converters>;

// Black takes no noise, so this is the plain format's function.
constexpr auto kvr_sqc_JpegDecImageFuncRgb565WithDither_clearImage = kvr_sqc_JpegDecFunc_clearImageRgb565_NEON;
constexpr auto kvr_sqc_JpegDecImageFuncRgb565WithDither_toImageAll = toImageAll<DitheredRgb565>;
constexpr auto kvr_sqc_JpegDecImageFuncRgb565WithDither_toImageFast =
    toImageFast<DitheredRgb565, kRgb565WithDitherConverters>;

constexpr auto kvr_sqc_JpegDecImageFuncRgb888_clearImage = clearToBlack<Rgb888>;
constexpr auto kvr_sqc_JpegDecImageFuncRgb888_toImageAll = toImageAll<Rgb888>;
constexpr auto kvr_sqc_JpegDecImageFuncRgb888_toImageFast = toImageFast<Rgb888, kRgb888Converters>;

constexpr auto kvr_sqc_JpegDecImageFuncUint8888_clearImage = kvr_sqc_JpegDecFunc_clearImageUint8888_NEON;
constexpr auto kvr_sqc_JpegDecImageFuncUint8888_toImageAll = toImageAll<Uint8888>;
constexpr auto kvr_sqc_JpegDecImageFuncUint8888_toImageFast = toImageFast<Uint8888, kUint8888Converters>;

}  // namespace

// The last two members have the same type, so a swap of them would still compile.
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb565{kvr_sqc_JpegDecImageFuncRgb565_clearImage,
                                                              kvr_sqc_JpegDecImageFuncRgb565_toImageAll,
                                                              kvr_sqc_JpegDecImageFuncRgb565_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb565WithDither{
    kvr_sqc_JpegDecImageFuncRgb565WithDither_clearImage, kvr_sqc_JpegDecImageFuncRgb565WithDither_toImageAll,
    kvr_sqc_JpegDecImageFuncRgb565WithDither_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb888{kvr_sqc_JpegDecImageFuncRgb888_clearImage,
                                                              kvr_sqc_JpegDecImageFuncRgb888_toImageAll,
                                                              kvr_sqc_JpegDecImageFuncRgb888_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncUint8888{kvr_sqc_JpegDecImageFuncUint8888_clearImage,
                                                                kvr_sqc_JpegDecImageFuncUint8888_toImageAll,
                                                                kvr_sqc_JpegDecImageFuncUint8888_toImageFast};
