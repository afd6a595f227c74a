// Scaling, turning and cropping, against the upright picture at the decoder's own scales.
#include <cstring>

#include "fixtures.h"

namespace {

// Both are multiples of 16, so the sides stay whole at each step: 48 x 88 at 2 and 12 x 22 at 8.
constexpr int32_t kWidth = 96, kHeight = 176;

// Positions count pixels but at() takes a byte column, hence the factor: with three bytes a pixel,
// pixel 5 starts at byte 15. Only the first plane is compared.
bool samePixel(const CodecTestImage& a, int32_t ax, int32_t ay, const CodecTestImage& b, int32_t bx, int32_t by) {
  const int32_t bytes = layoutOf(a.format).plane[0].groupBytes;
  return std::memcmp(&a.at(ax * bytes, ay), &b.at(bx * bytes, by), bytes) == 0;
}

TEST(Drawer, TurnsThePictureAtEachScale) {
  DecodingCodec codec;
  for (const std::string sampling : {"1x1", "2x2", "1x4"}) {
    const Bytes jpeg = makeJpeg(kWidth, kHeight, "-sample " + sampling);
    for (const ImageFormat format : {kFormatYuv444Yuv, kFormatYvu420Semiplanar, kFormatYuv422Planar}) {
      for (const int32_t step : {1, 2, 8}) {
        const int32_t w = kWidth / step, h = kHeight / step;
        const CodecTestImage upright = decoded(codec, jpeg, w, h, format, stretched());
        const auto turned = [&](uint32_t turns) {
          // An odd number of quarter turns swaps the sides of the output.
          return decoded(codec, jpeg, turns % 2 ? h : w, turns % 2 ? w : h, format, {{KAVRIN_FIT_INSIDE, turns}});
        };
        const CodecTestImage left = turned(1), half = turned(2), right = turned(3);
        // One turn is anticlockwise: the top right corner (w - 1, 0) lands on (0, 0). Three turns
        // are clockwise and bring the bottom left corner (0, h - 1) there.
        const auto isRight = [&](int32_t x, int32_t y) {
          return samePixel(upright, x, y, left, y, w - 1 - x) && samePixel(upright, x, y, half, w - 1 - x, h - 1 - y) &&
                 samePixel(upright, x, y, right, h - 1 - y, x);
        };
        EXPECT_EQ(countFailures(w, h, isRight), 0) << sampling << " / " << step << " to " << format;
      }
    }
  }
}

TEST(Drawer, CropsAndEnlargesTheTargetRectangle) {
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(kWidth, kHeight, "");
  // Left, top, right and bottom, which makes 40 x 100. The edges are even, so they also fall
  // between chroma samples in the 4:2:0 formats.
  const RectInt32 target{36, 50, 76, 150};
  for (const ImageFormat format : {kFormatYuv444Yuv, kFormatYuv420Planar, kFormatYuv420Semiplanar}) {
    const CodecTestImage whole = decoded(codec, jpeg, kWidth, kHeight, format);
    const CodecTestImage crop = decoded(codec, jpeg, 40, 100, format, {.target = target});
    CodecTestImage expected(40, 100, format);
    kvr_sqc_Image_partialCopy(&expected, &whole, 0, 0, &target);
    EXPECT_TRUE(pixelsOf(crop) == pixelsOf(expected)) << format;

    // Twice the width and four times the height of the crop. Without interpolation each pixel is
    // simply repeated, so (x, y) must equal (x / 2, y / 4) of the crop.
    const CodecTestImage large = decoded(codec, jpeg, 80, 400, format, {{KAVRIN_FIT_STRETCH}, target});
    EXPECT_EQ(countFailures(80, 400, [&](int x, int y) { return samePixel(large, x, y, crop, x / 2, y / 4); }), 0);
  }
}

TEST(Drawer, InterpolatesAcrossTheJoinsOfItsBands) {
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(kWidth, kHeight, "");
  const CodecTestImage source = decoded(codec, jpeg, kWidth, kHeight, kFormatYuv444Yuv);
  const CodecTestImage tall = decoded(codec, jpeg, kWidth, 2 * kHeight, kFormatYuv444Yuv, {{KAVRIN_FIT_STRETCH, 0, 1}});
  const auto isRight = [&](int32_t x, int32_t y) {
    const int32_t upper = source.at(x, std::max(y / 2 - 1, 0)), lower = source.at(x, y / 2);
    return tall.at(x, y) == (y % 2 ? (upper + lower + 1) / 2 : upper);
  };
  EXPECT_EQ(countFailures(3 * kWidth, 2 * kHeight, isRight), 0);
}

TEST(Drawer, LeavesNoPixelOutAtAnyScale) {
  DecodingCodec codec;
  Random random;
  const Bytes jpeg = makeJpeg(kWidth, kHeight, "-sample 2x1");
  for (int round = 0; round < 120; ++round) {
    // Multiples of four, so that the picture lies exactly on the output.
    const int32_t width = 4 * random.between(2, 50), height = 4 * random.between(2, 50);
    const auto format = ImageFormat(kFormatRgb565 + round % kFormatYuv444Yuv);
    const DecodeSettings settings{{KAVRIN_FIT_STRETCH, uint32_t(random.between(0, 3)), random.chance(0.5)}};
    // The output starts as noise, so a pixel that the decoder skips keeps a random value and
    // breaks the comparison.
    const CodecTestImage overNoise(width, height, format, random);
    ASSERT_EQ(codec.decode(jpeg, overNoise, settings), kOk);
    EXPECT_TRUE(pixelsOf(overNoise) == pixelsOf(decoded(codec, jpeg, width, height, format, settings)))
        << width << " x " << height << ", format " << format << ", " << settings.param.rotation << " turns";
  }
}

TEST(Drawer, NoJobLeavesAnythingToTheNext) {
  const Bytes jpeg = makeJpeg(kWidth - 3, 50, "");
  DecodingCodec used;
  // One codec does these jobs in turn, and each result is compared with that of a new codec.
  // Dithering is switched on and off again and the format changes between jobs, so state kept from
  // the job before would show.
  for (const auto& [format, dither] : {std::pair(kFormatRgb565, 0u),
                                       {kFormatRgb565, 200},
                                       {kFormatRgb888, 200},
                                       {kFormatRgb565, 0},
                                       {kFormatYuv422Uyvy, 0}}) {
    DecodingCodec fresh;
    const DecodeSettings settings{{KAVRIN_FIT_INSIDE, 1, 1, dither}};
    EXPECT_TRUE(pixelsOf(decoded(used, jpeg, 61, 77, format, settings)) ==
                pixelsOf(decoded(fresh, jpeg, 61, 77, format, settings)));
  }
}

TEST(Drawer, OddTargetsEndWell) {
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(kWidth, kHeight, "");
  const auto pixels = [&](const RectInt32& target) {
    return pixelsOf(decoded(codec, jpeg, 30, 40, kFormatRgb888, {{KAVRIN_FIT_STRETCH}, target}));
  };
  // Empty, reversed, one column too wide (97 of 96) and starting below zero: each of these counts
  // as no target at all, the same as {}.
  for (const RectInt32& ignored :
       {RectInt32{9, 9, 9, 20}, {20, 20, 10, 10}, {0, 0, kWidth + 1, 8}, {INT32_MIN, 0, 8, 8}}) {
    EXPECT_TRUE(pixels(ignored) == pixels({}));
  }
  // A target wholly beyond the picture leaves the output as a new image has it. The second one
  // lies at the top of the int32_t range, where adding to a coordinate would overflow.
  for (const RectInt32& outside : {RectInt32{500, 0, 510, 10}, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}}) {
    EXPECT_TRUE(pixels(outside) == pixelsOf(CodecTestImage(30, 40, kFormatRgb888)));
  }
  // kFormatUint8 is decoded at the picture's own size in the damage tests, but scaling it is
  // refused; kFormatInt32 is refused even at full size.
  EXPECT_EQ(codec.decode(jpeg, CodecTestImage(30, 40, kFormatUint8), stretched()), kErrorUnsupported);
  EXPECT_EQ(codec.decode(jpeg, CodecTestImage(kWidth, kHeight, kFormatInt32)), kErrorUnsupported);
}

}  // namespace
