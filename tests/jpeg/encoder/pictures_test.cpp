/*
 * Encodes pictures and judges them by what djpeg makes of them. The first test holds error and
 * size against cjpeg's, which gets the encoder's own quantisation tables so that the rest of the
 * work is compared. The second wants flat pictures back exactly, for sizes that fill their last
 * MCUs and sizes that do not.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "jpeg/encoder/forward_dct.h"
#include "support/decoding.h"

namespace {

// The mean is over bytes, so in RGB each channel weighs a third. Nothing decoded gives 0 / 0, a
// NaN, which fails every EXPECT_LT.
double meanSquaredError(const Bytes& decoded, const CodecTestImage& image) {
  const Bytes pixels = pixelsOf(image);
  double error = 0;
  for (size_t index = 0; index < decoded.size(); ++index) error += square(decoded[index] - pixels[index]);
  return error / decoded.size();
}

Bytes cjpegWithOurTables(const CodecTestImage& image, const kavrin_StillCodecEncodeParam& param) {
  std::string tables;
  for (const bool isChroma : {false, true}) {
    const jpeg::QuantisationTable table = jpeg::quantisationTable(isChroma, param.quality);
    // The encoder's table lies column by column while cjpeg reads rows, so it is transposed: the
    // second number written, row 0 and column 1, is table[8].
    for (int natural = 0; natural < 64; ++natural) tables += std::to_string(table[natural % 8 * 8 + natural / 8]) + " ";
  }
  const TemporaryFolder folder;
  writeFile(folder / "tables", Bytes(tables.begin(), tables.end()));
  const std::string header = (image.format == kFormatUint8 ? "P5 " : "P6 ") + std::to_string(image.width) + " " +
                             std::to_string(image.height) + " 255\n";
  Bytes file = pixelsOf(image);
  file.insert(file.begin(), header.begin(), header.end());
  // An MCU of 16x16 becomes 2x2, which cjpeg applies to luma; chroma stays at its default of 1x1.
  const std::string sampling = std::to_string(param.mcuWidth / 8) + "x" + std::to_string(param.mcuHeight / 8);
  return runJpegTool("cjpeg -qslots 0,1 -qtables " + folder / "tables" + " -sample " + sampling, file);
}

CodecTestImage picture(int32_t width, int32_t height, ImageFormat format) {
  CodecTestImage image(width, height, format, 7);
  // Shifted, so that the source's blocks are not the encoder's.
  EXPECT_EQ(DecodingCodec().decode(makeJpeg(width + 4, height + 4, "-quality 100"), image), kOk);
  return image;
}

TEST(EncodedPictures, AreAsGoodAndAsSmallAsCjpegs) {
  constexpr int32_t kWidth = 203, kHeight = 141;
  const CodecTestImage grey = picture(kWidth, kHeight, kFormatUint8), colour = picture(kWidth, kHeight, kFormatRgb888);
  const auto greyError = [&](const Bytes& jpeg) {
    return meanSquaredError(djpegPixels(jpeg, "-grayscale", kWidth * kHeight), grey);
  };
  const auto colourError = [&](const Bytes& jpeg) {
    return meanSquaredError(djpegPixels(jpeg, "-rgb", 3 * kWidth * kHeight), colour);
  };
  // A factor of about 1.07 on the squared error.
  const double tolerance = std::pow(10, 0.3 / 10);  // 0.3 dB.
  // Our colour conversion rounds down, which leaves red 1.2 and blue 1.4 levels low.
  const double conversionError = (square(1.2) + square(1.4)) / 3;
  for (const uint32_t quality : {30, 128, 242, 252}) {
    const kavrin_StillCodecEncodeParam greyParam{8, 8, 1, quality}, colourParam{16, 16, 3, quality};
    const Bytes ours = encodeJpeg(grey, greyParam), theirs = cjpegWithOurTables(grey, greyParam);
    EXPECT_LT(greyError(ours), greyError(theirs) * tolerance) << quality;
    EXPECT_LT(ours.size(), theirs.size() * 1.02) << quality;
    // The bias of the conversion does not depend on the quality, so it is added and not scaled:
    // (1.44 + 1.96) / 3 is about 1.13.
    EXPECT_LT(colourError(encodeJpeg(colour, colourParam)),
              colourError(cjpegWithOurTables(colour, colourParam)) * tolerance + conversionError)
        << quality;
  }
}

// A flat picture shows an edge that was not padded as ringing, and a stray or missing marker as djpeg's warning.
TEST(EncodedPictures, EveryShapeIsWholeAndFlatToItsEdges) {
  for (const auto& [width, height] : {std::pair(1, 1), {64, 64}, {65, 10}, {20, 75}, {24, 200}, {77, 67}}) {
    CodecTestImage image(width, height, kFormatYvu420Semiplanar);
    // Only the first MCU differs, so that samples left over from it would show.
    image.fill([](int x, int y, int plane) { return plane == 0 ? (x < 16 && y < 16 ? 40 : 200) : 128; });
    for (const kavrin_StillCodecEncodeParam& param : {kavrin_StillCodecEncodeParam{8, 8, 3, 128},
                                                      {16, 8, 3, 128},
                                                      {8, 16, 3, 128},
                                                      {16, 16, 3, 128},
                                                      {16, 16, 1, 128}}) {
      const Bytes rgb = djpegPixels(encodeJpeg(image, param), "-rgb", 3 * width * height);
      for (size_t index = 0; index < rgb.size(); ++index) {
        ASSERT_EQ(rgb[index], image.at(index / 3 % width, index / 3 / width))
            << width << "x" << height << " in " << param.mcuWidth << "x" << param.mcuHeight;
      }
    }
  }
}

}  // namespace
