// Valid files, against djpeg and against one another.
#include "fixtures.h"

namespace {

TEST(Pictures, EverySamplingMatchesDjpeg) {
  DecodingCodec codec;
  // These follow the common -quality 90 on the command line, so an entry with its own quality
  // overrides it.
  for (const std::string options :
       {"-sample 1x1", "-sample 2x1", "-sample 1x2", "-sample 2x2", "-sample 4x1", "-sample 1x4", "-sample 2x2,2x1,1x2",
        "-sample 1x1,2x2,1x1", "-grayscale -sample 2x2", "-sample 4x1 -progressive", "-quality 100", "-quality 8"}) {
    for (const auto& [width, height] : {std::pair(1, 1), {17, 33}, {203, 120}}) {
      SCOPED_TRACE(options + " at width " + std::to_string(width));
      const Bytes jpeg = makeJpeg(width, height, "-quality 90 " + options);
      const Bytes rgb = pixelsOf(decoded(codec, jpeg, width, height, kFormatRgb888));
      // With -nosmooth djpeg repeats chroma samples instead of interpolating them. RGB gets a
      // wider tolerance than luma because the conversion adds up errors: one level in luma and one
      // in Cb already move blue by about 2.8.
      EXPECT_LE(largestDifference(rgb, djpegPixels(jpeg, "-rgb -nosmooth -dct fast", rgb.size())), 4);
      const Bytes luma = pixelsOf(decoded(codec, jpeg, width, height, kFormatUint8));
      EXPECT_LE(largestDifference(luma, djpegPixels(jpeg, "-grayscale -nosmooth -dct fast", luma.size())), 1);
    }
  }
}

TEST(Pictures, EveryCodingGivesTheSameBytesAtEveryScaleAndCrop) {
  // An odd number of luma blocks each way, and more MCU rows than there can be bands.
  constexpr int32_t kWidth = 88, kHeight = 296;
  struct View {
    int32_t width, height;
    DecodeSettings settings;
  };
  // The views cover full size, the three reduced scales, an image smaller than the picture, one
  // larger than it, and an explicit target of 30 x 40 pixels. The crop of 6 x 22 pixels keeps the
  // image's edges off the block grid.
  const View views[] = {{kWidth, kHeight},
                        {kWidth / 2, kHeight / 2, stretched()},
                        {kWidth / 4, kHeight / 4, stretched()},
                        {kWidth / 8, kHeight / 8, stretched()},
                        {kWidth - 6, kHeight - 22},
                        {kWidth + 70, kHeight + 9},
                        {30, 40, {.target = {50, 200, 80, 240}}}};
  DecodingCodec codec;
  for (const std::string sampling : {"1x1", "2x1", "1x2", "2x2"}) {
    const Bytes jpeg = makeJpeg(kWidth, kHeight, "-quality 93 -sample " + sampling);
    const auto variants = variantsOf(jpeg);
    for (const View& view : views) {
      const auto pixels = [&](const Bytes& file) {
        return pixelsOf(decoded(codec, file, view.width, view.height, kFormatYvu420Semiplanar, view.settings));
      };
      // The file as first written sets the standard for its view; the variants hold the same
      // coefficients, so no tolerance is needed.
      const Bytes expected = pixels(jpeg);
      for (const auto& [name, variant] : variants) {
        EXPECT_TRUE(pixels(variant) == expected) << sampling << ", " << name << ", " << view.width << " wide";
      }
    }
  }
}

TEST(Pictures, AFileGivesWhatMemoryGives) {
  DecodingCodec codec;
  const TemporaryFolder folder;
  for (const std::string options : {"", "-progressive", "-restart 1"}) {
    const Bytes jpeg = makeJpeg(200, 300, "-quality 98 " + options);
    writeFile(folder / "a.jpg", jpeg);
    // The byte argument is empty here, so the pixels can only come from the path.
    EXPECT_TRUE(pixelsOf(decoded(codec, {}, 200, 300, kFormatYuv420Planar, {.path = folder / "a.jpg"})) ==
                pixelsOf(decoded(codec, jpeg, 200, 300, kFormatYuv420Planar)))
        << options;
  }
}

TEST(Pictures, ReducedScalesAreAreaMeans) {
  constexpr int32_t kSide = 96;
  DecodingCodec codec;
  const Bytes jpeg = makeJpeg(kSide, kSide, "-quality 95");
  const CodecTestImage full = decoded(codec, jpeg, kSide, kSide, kFormatUint8);
  for (const int32_t step : {2, 4, 8}) {
    const CodecTestImage small = decoded(codec, jpeg, kSide / step, kSide / step, kFormatUint8, stretched());
    double error = 0;
    for (int32_t i = 0; i < small.width * small.height; ++i) {
      const int32_t x = i % small.width, y = i / small.width;
      double sum = 0;
      // Averages the square that one small pixel covers: at step 4, pixel (3, 2) takes columns 12
      // to 15 and rows 8 to 11.
      for (int32_t j = 0; j < step * step; ++j) sum += full.at(x * step + j % step, y * step + j / step);
      error += std::abs(sum / (step * step) - small.at(x, y));
    }
    // The DC coefficient of a block is proportional to its mean, so an eighth can come within
    // rounding of it. Half and quarter scale are built from the low frequencies, which only
    // approximate an area mean, and get a wider limit.
    EXPECT_LT(error / (small.width * small.height), step == 8 ? 0.6 : 2.5) << step;
  }
}

}  // namespace
