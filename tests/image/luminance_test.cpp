/*
 * Checks the reduction of images to 8-bit luminance, where each output pixel stands for a box of
 * factor by factor source pixels. The reference, expectedLuminance, picks sample positions with
 * plainOffsets or bayerOffsets, reads them through sampleOf, and averages them. It defines which
 * few pixels of a box count, so the library must match it byte for byte. The remaining tests cover
 * refusals and when the destination's memory is kept.
 */
#include "image/luminance/kvr_swp_luminance.h"

#include "core/numeric.h"
#include "image/component_order.h"
#include "image/luminance/kvr_swp_bayer_luminance.h"
#include "support/failing_allocation.h"
#include "support/pixels.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using Offsets = std::vector<std::pair<int, int>>;

// The luminance sample of a pixel, before a Bayer word is brought down to 8 bits.
int sampleOf(const TestImage& image, int x, int y) {
  const ImageFormat format = image.format;
  if (kvr_swp_Image_isBayerUnpacked(format)) return loadUnaligned<uint16_t>(&image.at(2 * x, y));
  // Four pixels share five bytes, and the first four hold one pixel's upper eight bits each. Pixel
  // 6 is therefore read at 6 / 4 * 5 + 2 = byte 7, and every fifth byte is skipped.
  if (kvr_swp_Image_isBayer10M8L2Packed(format)) return image.at(x / 4 * 5 + x % 4, y);
  return isRgb(format) || kvr_swp_Image_isYuv(format) ? greyAt(image, x, y) : image.at(x, y);
}

// Not a full mean: factor 2 uses the diagonal, 3 and 4 use four samples two apart, and other
// factors only the box's first pixel.
Offsets plainOffsets(int factor) {
  if (factor == 2) return {{0, 0}, {1, 1}};
  if (factor == 3 || factor == 4) return {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  return {{0, 0}};
}

// Only green samples count as luminance in a mosaic, so the positions depend on whether the box
// begins on green.
Offsets bayerOffsets(const TestImage& image, int factor, int x, int y, int column) {
  const auto isGreen = [&](int i, int j) {
    return componentLetters(image.format)[(y + j) % 2 * 2 + (x + i) % 2] == 'G';
  };
  const bool green = isGreen(0, 0);
  if (factor == 1) {
    // For factor 1, a red or blue pixel borrows the green beside it. In unpacked formats both
    // columns of a pair share one green, so the odd column looks left; packed rows look right
    // there. The last pixel of a row has nothing to its right and looks left too.
    const bool shared = column % 2 && !kvr_swp_Image_isBayer10M8L2Packed(image.format);
    return {{green ? 0 : shared || x + 1 == image.width ? -1 : 1, 0}};
  }
  // Steps of two keep to the same colour of the pattern, so from a green corner the plain
  // positions are all green.
  if (green && (factor == 3 || factor == 4)) return plainOffsets(factor);
  if (factor == 4) return {{1, 0}, {3, 0}, {1, 2}, {3, 2}};
  if (factor == 5 && kvr_swp_Image_isBayer8(image.format)) {
    return green ? Offsets{{1, 1}, {3, 1}, {1, 3}, {3, 3}} : Offsets{{0, 1}, {2, 1}, {2, 3}, {4, 3}};
  }
  Offsets greens;
  // The remaining cases average all greens of the box, for instance two for factor 2 and four for
  // factor 3 with a red or blue corner.
  for (int i = 0; i < factor * factor; ++i) {
    if (isGreen(i % factor, i / factor)) greens.emplace_back(i % factor, i / factor);
  }
  return greens;
}

int extraBitsOf(ImageFormat format) {
  if (kvr_swp_Image_isBayer10Unpacked(format)) return 2;
  if (kvr_swp_Image_isBayer12Unpacked(format)) return 4;
  return kvr_swp_Image_isBayer16(format) ? 8 : 0;
}

std::vector<uint8_t> expectedLuminance(const TestImage& image, const RectInt32& rect, int factor) {
  const bool bayer = isBetween(image.format, kFormatBayer8Rggb, kFormatBayer16Bggr);
  // Packed 4:2:2 can only start at a whole pair of pixels, so an odd left edge moves back by one;
  // the output's width still comes from the rectangle as given.
  const int left = kvr_swp_Image_isYuv422Interleaved(image.format) ? rect.left & ~1 : rect.left;
  std::vector<uint8_t> expected;
  // Boxes that would reach past the bottom or right edge are left out, not filled up.
  for (int y = rect.top; y + factor <= rect.bottom; y += factor) {
    for (int column = 0; column < widthOf(rect) / factor; ++column) {
      const int x = left + column * factor;
      const Offsets offsets = bayer ? bayerOffsets(image, factor, x, y, column) : plainOffsets(factor);
      int sum = 0;
      for (const auto& [i, j] : offsets) sum += sampleOf(image, x + i, y + j);
      // The mean is taken before the extra bits go, and the order shows: ten-bit samples 7 and 9
      // give 8 >> 2 = 2, while shifting first would give 1 and 2, and a mean of 1.
      expected.push_back(sum / offsets.size() >> extraBitsOf(image.format));
    }
  }
  return expected;
}

TEST(Luminance, EveryFormatAndFactorGivesTheMeanOfItsSamples) {
  TestEnv env;
  Scoped<kvr_swp_Image> luminance(&env);
  Random random;
  for (uint32_t code = kFormatRgb565; code <= kFormatUint8; ++code) {
    const ImageFormat format{code};
    // BGR888 lies within this range of codes but isn't supported, as the refusals below confirm.
    if (format == kFormatBgr888) continue;
    for (int round = 0; round < 21; ++round) {
      const int factor = 1 + round % 7;
      // At least 11 pixels each way leave 7 after the largest offset of 3 and a right edge cut by
      // one, so even factor 7 has a box.
      TestImage image(random.between(11, 150), random.between(11, 16), format, random, random.between(0, 3));
      if (const int extraBits = extraBitsOf(format)) {
        // Odd bytes are the high halves of the words. Keeping only the extra bits there holds a
        // ten-bit sample below 1024.
        image.fill([&](int x, int y, int) { return x % 2 ? image.at(x, y) % (1 << extraBits) : image.at(x, y); });
      }
      const RectInt32 rect{random.between(0, 3), random.between(0, 3), image.width - round % 2, image.height};
      ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&luminance, &image, &rect, factor), kOk);
      ASSERT_EQ(luminance.width, widthOf(rect) / factor);
      ASSERT_EQ(pixelsOf(luminance), expectedLuminance(image, rect, factor))
          << kFormatTable[code].name << " by " << factor;
    }
  }
}

// These routines get bare rows, so the caller prepares the destination: 18 by 13 pixels from
// column 1 on make 9 by 6 at factor 2 and 6 by 4 at factor 3.
TEST(Luminance, PackedBayerRowRoutinesFillAPreparedDestination) {
  Random random;
  const TestImage mosaic(19, 13, kFormatBayer10PackedRggb, random);
  TestImage half(9, 6, kFormatUint8), third(6, 4, kFormatUint8);
  kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink2(&half, mosaic.plane[0], mosaic.pitch[0], 1, 0, 1);
  kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink3(&third, mosaic.plane[0], mosaic.pitch[0], 1, 0, 1);
  EXPECT_EQ(pixelsOf(half), expectedLuminance(mosaic, {1, 0, 19, 13}, 2));
  EXPECT_EQ(pixelsOf(third), expectedLuminance(mosaic, {1, 0, 19, 13}, 3));
}

// Where two things are wrong, the status tells which is checked first: INT32 with factor 0 fails
// on the factor, not on the format. A box wider than the rectangle leaves an output of width 0,
// which is reported as kErrorMemory.
TEST(Luminance, Refusals) {
  TestEnv env;
  Scoped<kvr_swp_Image> luminance(&env);
  const auto any = kvr_swp_Image_toYUint8Shrink;
  const RectInt32 whole{0, 0, 8, 8};
  const struct {
    kvr_swp_LuminanceReduction* reduce;
    ImageFormat format;
    RectInt32 rect;
    int factor;
    LibraryStatus status;
  } cases[] = {
      {any, kFormatInt32, whole, 0, kErrorArgument},
      {any, kFormatInt32, whole, 1, kErrorUnsupported},
      {any, kFormatBgr888, whole, 1, kErrorUnsupported},
      {any, kFormatUint8, whole, -1, kErrorArgument},
      {any, kFormatUint8, {0, 0, 9, 8}, 1, kErrorArgument},
      {any, kFormatUint8, {0, -1, 8, 8}, 1, kErrorArgument},
      {any, kFormatUint8, {6, 0, 5, 8}, 2, kErrorArgument},
      {any, kFormatUint8, {0, 0, 3, 8}, 4, kErrorMemory},
      {kvr_swp_ImageUint8_toYUint8Shrink, kFormatUint8, whole, 0, kErrorMemory},
      {kvr_swp_ImageYuv422Interleaved_toYUint8Shrink, kFormatYuv422Planar, whole, 1, kErrorUnsupported},
      {kvr_swp_ImageYuv444Interleaved_toYUint8Shrink, kFormatYuv444Planar, whole, 1, kErrorArgument},
      {kvr_swp_ImageBayer8_toYUint8Shrink, kFormatUint8, whole, 1, kErrorArgument},
      {kvr_swp_ImageBayer16_toYUint8Shrink, kFormatBayer12UnpackedRggb, whole, 1, kErrorArgument},
  };
  for (const auto& test : cases) {
    const TestImage image(8, 8, test.format);
    EXPECT_EQ(test.reduce(&luminance, &image, &test.rect, test.factor), test.status) << "case " << &test - cases;
  }
  // The destination can't be its own source.
  EXPECT_EQ(any(&luminance, &luminance, &whole, 2), kErrorArgument);
}

// So a band of rows can be reduced into its part of the whole, and nothing around it is touched.
TEST(Luminance, FillsAViewOfTheRightSizeInPlace) {
  TestEnv env;
  Random random;
  const TestImage frame(60, 45, kFormatYvu420Semiplanar, random, 2);
  const RectInt32 whole = boundsOf(&frame);
  Scoped<kvr_swp_Image> expected(&env);
  ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&expected, &frame, &whole, 3), kOk);
  TestImage luma(20, 15, kFormatUint8, 1);
  const std::vector<uint8_t> blank = pixelsOf(luma);
  kvr_swp_Image band, source;
  kvr_swp_construct_Image(&band, &env);
  kvr_swp_construct_Image(&source, &env);
  ASSERT_EQ(kvr_swp_Image_initSubImage(&band, &luma, 0, 4, 20, 6), kOk);
  // Output rows 4 to 9 stand for source rows 12 to 29, three for each. The view begins on an even
  // row, so its chroma rows line up with those of the frame, and boxes counts from the view's own
  // corner.
  ASSERT_EQ(kvr_swp_Image_initSubImage(&source, &frame, 0, 12, 60, 20), kOk);
  const RectInt32 boxes = {0, 0, 60, 18};
  {
    // With allocation failing, success proves that the band was written through its existing
    // pointer into luma.
    const FailingAllocation failure(0);
    ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&band, &source, &boxes, 3), kOk);
  }
  EXPECT_EQ(band.plane[0], rowOf(&luma, 4));
  for (int32_t y = 0; y < luma.height; ++y) {
    const bool inBand = y >= 4 && y < 10;
    const uint8_t* row = rowOf(&luma, y);
    const std::vector<uint8_t> pixels(row, row + luma.width);
    const uint8_t* want = inBand ? rowOf(&expected, y) : blank.data() + y * luma.width;
    EXPECT_EQ(pixels, std::vector<uint8_t>(want, want + luma.width)) << y;
  }
  kvr_swp_destruct_Image(&band);
  kvr_swp_destruct_Image(&source);
}

// The last call asks for 16 by 8 instead of 8 by 4 and must fail, which shows that the failure was
// armed and that the call before it really did without allocating.
TEST(Luminance, AllocatesForTheFirstFrameOnly) {
  TestEnv env;
  Scoped<kvr_swp_Image> luminance(&env);
  const TestImage frame(16, 8, kFormatYvu420Semiplanar);
  const RectInt32 rect = boundsOf(&frame);
  ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&luminance, &frame, &rect, 2), kOk);
  const FailingAllocation failure(0);
  EXPECT_EQ(kvr_swp_Image_toYUint8Shrink(&luminance, &frame, &rect, 2), kOk);
  EXPECT_EQ(kvr_swp_Image_toYUint8Shrink(&luminance, &frame, &rect, 1), kErrorMemory);
}

}  // namespace
