// The writers: every output format against the samples that YUV444_YUV shows.
#include "fixtures.h"
#include "image/colour.h"
#include "image/component_order.h"

namespace {

struct Yuv {
  int32_t y, u, v;
  bool operator==(const Yuv&) const = default;
};

// The components are widened to 32 bits, so callers can add and halve them without wrapping.
Yuv yuvAt(const CodecTestImage& image, int32_t x, int32_t y) {
  const auto [luma, u, v] = componentsAt(image, x, y);
  return {luma, u, v};
}

// A pixel whose alpha is not 255 becomes a colour with red -1, which toRgb can never give because
// it clamps to bytes. A comparison with toRgb thus checks opacity as well.
colour::Rgb rgbAt(const CodecTestImage& image, int32_t x, int32_t y) {
  if (image.format == kFormatRgb565) return colour::expandRgb565(loadUnaligned<uint16_t>(&image.at(2 * x, y)));
  const RgbOrder order = rgbOrderOf(image.format);
  const uint8_t* pixel = &image.at(x * (order.a < 0 ? 3 : 4), y);
  return order.a >= 0 && pixel[order.a] != 255 ? colour::Rgb{-1}
                                               : colour::Rgb{pixel[order.r], pixel[order.g], pixel[order.b]};
}

// `extra` is added to the Q15 sums.
colour::Rgb toRgb(const Yuv& yuv, ImageFormat format, const colour::Rgb& extra) {
  // Luma 100 with v = 138 gives red (3276800 + 45941 * 10) >> 15 = 114. For RGB565 the result is
  // packed and expanded again, so both sides of a comparison lose the same low bits.
  const int32_t y = yuv.y << 15, u = yuv.u - 128, v = yuv.v - 128;
  const colour::Rgb rgb{clampToByte((y + 45941 * v + extra.r) >> 15),
                        clampToByte((y - 11272 * u - 23396 * v + extra.g) >> 15),
                        clampToByte((y + 58065 * u + extra.b) >> 15)};
  return format == kFormatRgb565 ? colour::expandRgb565(colour::packRgb565(rgb)) : rgb;
}

// Far less than one level, which is 32768 here: red changes only when the low 15 bits of its sum
// are at least 32734. It still matters, as the tests compare exactly.
constexpr colour::Rgb kBlockExtra{34, 70, 13};

TEST(Formats, RgbIsTheConversionOfTheSamples) {
  // The picture starts two pixels outside the image, so the edge blocks are converted pixel by pixel.
  constexpr int32_t kWidth = 72, kHeight = 56, kCut = 2;
  DecodingCodec codec;
  for (const std::string sampling : {"1x1", "2x1", "1x2", "2x2", "4x1"}) {
    const Bytes jpeg = makeJpeg(kWidth + 2 * kCut, kHeight + 2 * kCut, "-sample " + sampling);
    const CodecTestImage samples = decoded(codec, jpeg, kWidth, kHeight, kFormatYuv444Yuv);
    for (uint32_t code = kFormatRgb565; code <= kFormatArgb8888; ++code) {
      const CodecTestImage image = decoded(codec, jpeg, kWidth, kHeight, ImageFormat{code});
      // A block is converted whole only if this many pixels fit from its left and top edges. The
      // last full block starts at x = 62: 62 + 8 fits into 72, but 62 + 11 does not, so the
      // three-byte formats convert it pixel by pixel.
      const int32_t margin = isOneOf(image.format, kFormatRgb888, kFormatBgr888) ? 11 : 8;
      const auto isRight = [&](int32_t x, int32_t y) {
        // Blocks start at -2, 6, 14 and so on. Adding kCut first keeps the dividend from going
        // negative, so x = 5 belongs to the block at -2 and x = 6 to the one at 6.
        const int32_t left = (x + kCut) / 8 * 8 - kCut, top = (y + kCut) / 8 * 8 - kCut;
        const bool asBlock =
            sampling != "4x1" && contains({0, 0, kWidth - margin + 1, kHeight - margin + 1}, left, top);
        return rgbAt(image, x, y) == toRgb(yuvAt(samples, x, y), image.format, asBlock ? kBlockExtra : colour::Rgb{});
      };
      EXPECT_EQ(countFailures(kWidth, kHeight, isRight), 0) << sampling << " to " << kFormatTable[code].name;
    }
  }
}

TEST(Formats, SubsampledYuvTakesItsChromaFromTheSamples) {
  DecodingCodec codec;
  for (const std::string sampling : {"1x1", "2x1", "1x2", "2x2", "1x4"}) {
    const Bytes jpeg = makeJpeg(80, 48, "-sample " + sampling);
    // With these samplings the chroma of two neighbouring columns can differ and has to be
    // averaged. With the others both columns share one sample.
    const bool fullChromaWidth = sampling == "1x1" || sampling == "1x2";
    for (const int32_t step : {1, 2, 4, 8}) {
      const int32_t width = 80 / step, height = 48 / step;
      const CodecTestImage samples = decoded(codec, jpeg, width, height, kFormatYuv444Yuv, stretched());
      for (uint32_t code = kFormatYuv422Yuyv; code <= kFormatYvu420Semiplanar; ++code) {
        const CodecTestImage image = decoded(codec, jpeg, width, height, ImageFormat{code}, stretched());
        const auto isRight = [&](int32_t x, int32_t y) {
          // Rounds y down to the row that supplies the chroma: with a shift of 1, rows 4 and 5
          // both use row 4, while a shift of 0 keeps y.
          const int32_t row = y & -(1 << layoutOf(image.format).granuleShiftY);
          const Yuv even = yuvAt(samples, x & ~1, row), odd = fullChromaWidth ? yuvAt(samples, x | 1, row) : even;
          // The average truncates, so 101 and 104 give 102.
          Yuv expected{yuvAt(samples, x, y).y, (even.u + odd.u) / 2, (even.v + odd.v) / 2};
          if (step == 8) {
            const bool vFirst = kvr_sqc_Image_isYvuSemiplanar(image.format);
            // At an eighth nothing is averaged: one chroma component comes from the even column
            // and the other from the odd one. With u of 100 and 110 and v of 50 and 60, the pair
            // is 100, 60, or 110, 50 for the YVU semiplanar layout.
            expected = {expected.y, (vFirst ? odd : even).u, (vFirst ? even : odd).v};
          }
          return yuvAt(image, x, y) == expected;
        };
        EXPECT_EQ(countFailures(width, height, isRight), 0) << sampling << " / " << step << " to " << code;
      }
    }
  }
}

TEST(Formats, EdgeMcusAreBlackBeyondThePictureAndTheRestIsUntouched) {
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(20, 20, "-sample 2x2");
  for (uint32_t code = kFormatRgb565; code <= kFormatYuv444Yuv; ++code) {
    // The picture lies from 14 to 34 each way, and its MCUs end at 46.
    const CodecTestImage image = decoded(codec, jpeg, 48, 48, ImageFormat{code});
    // Shows what a fresh image holds, which pixels outside the MCUs must still hold after
    // decoding.
    const CodecTestImage blank(48, 48, image.format);
    const auto isRight = [&](int32_t x, int32_t y) {
      if (contains({14, 14, 34, 34}, x, y)) return true;
      const bool cleared = contains({14, 14, 46, 46}, x, y);
      if (code > kFormatArgb8888) return yuvAt(image, x, y) == (cleared ? Yuv{0, 128, 128} : yuvAt(blank, x, y));
      // In formats with alpha a cleared pixel must be opaque too, since rgbAt would otherwise not
      // return black.
      return rgbAt(image, x, y) == (cleared ? colour::Rgb{} : rgbAt(blank, x, y));
    };
    EXPECT_EQ(countFailures(48, 48, isRight), 0) << code;
  }
}

TEST(Formats, ContrastReachesOnlySomeLayouts) {
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(32, 32, "");
  const CodecTestImage plain = decoded(codec, jpeg, 32, 32, kFormatUint8);
  const CodecTestImage curved = decoded(codec, jpeg, 32, 32, kFormatUint8, {{.contrast = 200}});
  // Makes sure that the curve is visible, or else the choice between plain and curved below would
  // prove nothing.
  EXPECT_GT(largestDifference(pixelsOf(plain), pixelsOf(curved)), 10);
  for (uint32_t code = kFormatYuv422Yuyv; code <= kFormatYuv444Yuv; ++code) {
    const CodecTestImage image = decoded(codec, jpeg, 32, 32, ImageFormat{code}, {{.contrast = 200}});
    // Only luma is compared; the layouts named here ignore the contrast setting.
    const CodecTestImage& expected = code <= kFormatYuv422Planar || code == kFormatYuv420Planar ? plain : curved;
    EXPECT_EQ(countFailures(32, 32, [&](int x, int y) { return yuvAt(image, x, y).y == expected.at(x, y); }), 0)
        << code;
  }
}

TEST(Formats, DitherNoiseFollowsItsGenerators) {
  // A whole block, which draws on all four generators, then six columns in squares of four pixels from the first.
  constexpr int32_t kAmount = 255;
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(14, 8, "-sample 2x1");
  const CodecTestImage samples = decoded(codec, jpeg, 14, 8, kFormatYuv444Yuv);
  // The expected generators start afresh for each job, so the second decode with the same codec
  // must repeat the noise of the first.
  for (int job = 0; job < 2; ++job) {
    const CodecTestImage image = decoded(codec, jpeg, 14, 8, kFormatRgb565, {{.dither = kAmount}});
    uint32_t lanes[] = {0xDEADBEEF, 0xFEE1BAAD, 0xBAADF00D, 0xBADDCAFE};
    // Yields the top byte of the old state, then steps the lane modulo 2^32. The largest noise is
    // 255 * 4 * 255 = 260100, just under eight levels in Q15.
    const auto draw = [](uint32_t& lane) { return int32_t(std::exchange(lane, lane * 69069 + 1) >> 24) * 4 * kAmount; };
    const auto has = [&](int32_t x, int32_t y, const colour::Rgb& extra) {
      return rgbAt(image, x, y) == toRgb(yuvAt(samples, x, y), kFormatRgb565, extra);
    };
    const auto inBlock = [&](int32_t x, int32_t y) {
      // Columns 0 and 4 share lane 0, so each lane is drawn twice per row.
      const int32_t noise = draw(lanes[x % 4]);
      return has(x, y, kBlockExtra + colour::Rgb{noise, noise, noise});
    };
    // One index runs over squares of two by two pixels: with rowPair 0, i = 4 to 7 visits (10, 0),
    // (11, 0), (10, 1) and (11, 1). Each pixel has its own draw, green gets half of it, and the
    // block's extra is absent.
    const auto inSquares = [&](int32_t i, int32_t rowPair) {
      const int32_t noise = draw(lanes[0]);
      return has(8 + i / 4 * 2 + i % 2, 2 * rowPair + i / 2 % 2, {noise, noise / 2, noise});
    };
    // The whole block has to be checked first, because the squares carry on with lane 0 from where
    // the block left it.
    EXPECT_EQ(countFailures(8, 8, inBlock), 0);
    EXPECT_EQ(countFailures(12, 4, inSquares), 0);
  }
}

}  // namespace
