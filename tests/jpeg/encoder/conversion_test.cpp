/*
 * Checks the conversion of an MCU's pixels into luma and chroma blocks against a slow model. For a
 * window of the image, plainConversion fetches a pixel through sourceAt, lets groupMean replace it
 * where chroma is averaged, and turns it into YUV with toYuv. The test compares the whole blocks
 * for equality, so both sides must also round alike.
 */
#include <gtest/gtest.h>

#include "jpeg/encoder/input_conversion.h"
#include "support/pixels.h"
#include "support/test_image.h"

namespace {

// The encoder takes an RGB565 value for the middle of its step.
Components sourceAt(const CodecTestImage& image, int x, int y) {
  const Components stored = componentsAt(image, x, y);
  return image.format == kFormatRgb565 ? Components{stored[0] + 4, stored[1] + 2, stored[2] + 4} : stored;
}

Components toYuv(ImageFormat format, const Components& components) {
  if (!isRgb(format)) return components;
  const auto [r, g, b] = components;
  // The weights are fractions of 32768. Luma's add up to 32768 and each chroma row's to 0, so
  // white gives 255, 128, 128. The shift rounds down below zero too: for red at 255, -5538 * 255
  // >> 15 is -44, and Cb is 84.
  return {(9798 * r + 19235 * g + 3735 * b) >> 15, ((-5538 * r - 10846 * g + 16384 * b) >> 15) + 128,
          ((16384 * r - 13730 * g - 2654 * b) >> 15) + 128};
}

Components groupMean(const CodecTestImage& image, int x, int y) {
  Components mean;
  for (int index = 0; index < 3; ++index) {
    // RGB means round to the nearest, the others down: 10, 11, 11 and 11 give 11 in RGB and 10 in
    // YUV.
    int sum = isRgb(image.format) ? 2 : 0;
    for (int corner = 0; corner < 4; ++corner)
      sum += sourceAt(image, x / 2 * 2 + corner % 2, y / 2 * 2 + corner / 2)[index];
    mean[index] = sum / 4;
  }
  return mean;
}

// Pixel by pixel, so that the last to reach a chroma sample keeps it.
jpeg::SampleBlocks plainConversion(const CodecTestImage& image, const jpeg::McuWindow& window) {
  jpeg::SampleBlocks samples{};
  const int width = widthOf(window.pixels), height = heightOf(window.pixels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int imageX = window.pixels.left + x, imageY = window.pixels.top + y;
      const int blockWidth = std::min(width - x / 8 * 8, 8), blockHeight = std::min(height - y / 8 * 8, 8);
      Components source = sourceAt(image, imageX, imageY);
      samples.luma[y / 8 * 2 + x / 8][y % 8 * 8 + x % 8] = toYuv(image.format, source)[0];

      if (image.format == kFormatRgb565 && window.blocksAcross == 1 && blockWidth * blockHeight == 64) {
        // A full RGB565 block is not averaged here: with two blocks down, an odd row takes the row
        // above it.
        source = sourceAt(image, imageX, imageY - y % window.blocksDown);
      } else if ((isRgb(image.format) || image.format == kFormatYuv444Yuv) && blockWidth % 2 + blockHeight % 2 == 0) {
        source = groupMean(image, imageX, imageY);
      }
      const int index = y / window.blocksDown * 8 + x / window.blocksAcross;
      samples.cb[index] = toYuv(image.format, source)[1];
      samples.cr[index] = toYuv(image.format, source)[2];
    }
  }
  return samples;
}

TEST(InputConversion, EveryFormatAndSamplingMatchesItsPlainForm) {
  Random random;
  int formats = 0;
  for (uint32_t code = 0; code < kFormatTable.size(); ++code) {
    jpeg::InputConversion* convert = jpeg::inputConversionFor(ImageFormat{code});
    if (!convert) continue;
    ++formats;
    for (const auto& [width, height] : {std::pair(32, 32), {17, 17}, {22, 28}, {29, 26}, {32, 27}}) {
      const CodecTestImage image(width, height, ImageFormat{code}, random, 3);
      for (const auto& [across, down] : {std::pair(1, 1), {2, 1}, {1, 2}, {2, 2}}) {
        const jpeg::McuWindow window{
            {16, 16, std::min(16 + 8 * across, width), std::min(16 + 8 * down, height)}, across, down};
        // Samples beyond a cut window stay zero in the model, so a conversion that leaves a value
        // there fails.
        jpeg::SampleBlocks samples{};
        convert(&samples, &image, window);
        const jpeg::SampleBlocks expected = plainConversion(image, window);
        ASSERT_EQ(std::tie(samples.luma, samples.cb, samples.cr), std::tie(expected.luma, expected.cb, expected.cr))
            << kFormatTable[code].name << " " << width << "x" << height << " in " << across << "x" << down;
      }
    }
  }
  // A format without a conversion is skipped above, so only this count notices when one is lost.
  EXPECT_EQ(formats, 31);
}

}  // namespace
