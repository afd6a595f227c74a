// The vector converters, which turn one unscaled block that lies wholly in the image into RGB.
#pragma once

#include "core/point.h"
#include "jpeg/output/rgb_pixels.h"

namespace jpeg {

// The block's corner is at `inMcu` among the MCU's pixels, and goes to `inImage`.
using BlockConverter = void(kvr_sqc_Image* image, const McuSamples& mcu, PointInt32 inMcu, PointInt32 inImage);

// The chroma under eight pixels, four to a vector.
template <int shiftX>
std::array<simd::I32x4, 2> loadChroma(const uint8_t* samples) {
  // When chroma is halved across, each sample is doubled to cover two pixels: a b c d becomes a a
  // b b c c d d.
  const simd::U8x16 bytes = simd::loadLow(samples);
  const simd::I16x8 wide = simd::widenLow(shiftX ? simd::zipLow(bytes, bytes) : bytes);
  // Interleaving with zeros puts a zero in the upper half of each 32-bit lane, so the samples stay
  // from 0 to 255 and are not centred here.
  return {simd::as<simd::I32x4>(simd::zipLow(wide, simd::I16x8{})),
          simd::as<simd::I32x4>(simd::zipHigh(wide, simd::I16x8{}))};
}

// `shiftX` and `shiftY` are 1 where chroma has half the resolution of luma, and 0 where it has the
// same. The pixel type decides the output layout and whether to dither.
template <class Pixel, int shiftX, int shiftY>
void convertBlock(kvr_sqc_Image* image, const McuSamples& mcu, PointInt32 inMcu, PointInt32 inImage) {
  const Pixel pixel(image->format);
  // The dither state is read once for a block and written back after its last row, so the next
  // block carries on the sequence. The noise a block gets thus depends on the blocks converted
  // before it.
  simd::U32x4 generators = Pixel::kDithers ? simd::load<simd::U32x4>(mcu.ditherState) : simd::U32x4{};
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const uint8_t* luma = &mcu.planes[0][(inMcu.y + row) * kSamplePitch + inMcu.x];
    // Maps a luma row and column to the chroma sample they share. With both shifts 1, a block at
    // (8, 8) starts at chroma row 4, column 4, and its rows 0 and 1 both read row 4.
    const int32_t chromaIndex = ((inMcu.y + row) >> shiftY) * kSamplePitch + (inMcu.x >> shiftX);
    const auto cb = loadChroma<shiftX>(&mcu.planes[1][chromaIndex]),
               cr = loadChroma<shiftX>(&mcu.planes[2][chromaIndex]);
    std::array<simd::I32x4, 2> red, green, blue;
    // Eight pixels are computed as two vectors of four, with 32-bit lanes to hold the scaled sums.
    for (int half = 0; half < 2; ++half, luma += 4) {
      const ContrastTable& curve = mcu.contrastTable;
      // The curve is applied to luma alone, and its values already carry the kQ15Shift fraction
      // bits: chroma is added to them directly.
      simd::U32x4 levels{curve[luma[0]], curve[luma[1]], curve[luma[2]], curve[luma[3]]};
      // The noise joins the luma level before the shift, so red, green and blue of a pixel all
      // move by the same amount.
      if (Pixel::kDithers) levels += drawNoise(generators, mcu.ditherAmount);
      // Signed from here on, as the chroma terms can pull a sum below zero.
      const auto y = simd::as<simd::I32x4>(levels);
      red[half] = (y + (kCrToRed * cr[half] + colour::kChromaBias.r)) >> kQ15Shift;
      green[half] = (y + (colour::kChromaBias.g - kCbToGreen * cb[half] - kCrToGreen * cr[half])) >> kQ15Shift;
      blue[half] = (y + (kCbToBlue * cb[half] + colour::kChromaBias.b)) >> kQ15Shift;
    }
    // Writes eight pixels in one go, with no clipping. A block that crossed the right edge would
    // write beyond its row.
    pixel.storeRow(rowOf(image, inImage.y + row) + inImage.x * Pixel::kBytes,
                   {simd::narrow(red[0], red[1]), simd::narrow(green[0], green[1]), simd::narrow(blue[0], blue[1])});
  }
  // Without this, every block would repeat the same noise.
  if (Pixel::kDithers) simd::store(mcu.ditherState, generators);
}

// The right and bottom edges are exclusive, and an empty rectangle writes nothing. The rectangle
// is not clipped, so it must lie within the image.
template <class Pixel>
void clearToBlack(kvr_sqc_Image* image, const RectInt32& rect) {
  const Pixel pixel(image->format);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    int32_t x = rect.left;
    // Whole runs of eight go first and single pixels finish the row. From 3 to 22, the runs start
    // at 3 and 11, and pixels 19 to 21 are stored one by one.
    for (; x + kBlockSide <= rect.right; x += kBlockSide) pixel.storeRow(rowOf(image, y) + x * Pixel::kBytes, RgbRow{});
    for (; x < rect.right; ++x) pixel.store(rowOf(image, y) + x * Pixel::kBytes, 0, 0, 0);
  }
}

}  // namespace jpeg

// Clearing takes no MCU samples and hence has no dither state, so the plain 565 type is used.
inline constexpr auto kvr_sqc_JpegDecFunc_clearImageRgb565_NEON = jpeg::clearToBlack<jpeg::PlainRgb565>;
inline constexpr auto kvr_sqc_JpegDecFunc_clearImageUint8888_NEON = jpeg::clearToBlack<jpeg::Uint8888>;

// The two numbers are shiftX and shiftY: 422H halves chroma across, 422V halves it down, and 420
// does both. All the converters share the BlockConverter signature, so one pointer type can hold
// any of them.
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv444toImageRgb565_NEON = jpeg::convertBlock<jpeg::PlainRgb565, 0, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb565_NEON = jpeg::convertBlock<jpeg::PlainRgb565, 1, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb565_NEON = jpeg::convertBlock<jpeg::PlainRgb565, 0, 1>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv420toImageRgb565_NEON = jpeg::convertBlock<jpeg::PlainRgb565, 1, 1>;

// The same conversions with another pixel type. They update `ditherState` if its kDithers is set,
// so the caller must then supply that state.
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv444toImageRgb565WithDither_NEON =
    jpeg::convertBlock<jpeg::DitheredRgb565, 0, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb565WithDither_NEON =
    jpeg::convertBlock<jpeg::DitheredRgb565, 1, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb565WithDither_NEON =
    jpeg::convertBlock<jpeg::DitheredRgb565, 0, 1>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv420toImageRgb565WithDither_NEON =
    jpeg::convertBlock<jpeg::DitheredRgb565, 1, 1>;

inline constexpr auto kvr_sqc_JpegDecFunc_Yuv444toImageRgb888_NEON = jpeg::convertBlock<jpeg::Rgb888, 0, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422HtoImageRgb888_NEON = jpeg::convertBlock<jpeg::Rgb888, 1, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422VtoImageRgb888_NEON = jpeg::convertBlock<jpeg::Rgb888, 0, 1>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv420toImageRgb888_NEON = jpeg::convertBlock<jpeg::Rgb888, 1, 1>;

inline constexpr auto kvr_sqc_JpegDecFunc_Yuv444toImageUint8888_NEON = jpeg::convertBlock<jpeg::Uint8888, 0, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422HtoImageUint8888_NEON = jpeg::convertBlock<jpeg::Uint8888, 1, 0>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv422VtoImageUint8888_NEON = jpeg::convertBlock<jpeg::Uint8888, 0, 1>;
inline constexpr auto kvr_sqc_JpegDecFunc_Yuv420toImageUint8888_NEON = jpeg::convertBlock<jpeg::Uint8888, 1, 1>;
