/*
 * Checks pixel format conversions against a slow, per-pixel model built on the colour formulas,
 * then pins component order, rectangles, fills and Bayer mosaics with small hand-made images.
 * Colour checks come first, because the model trusts the same formula sets that the library's
 * conversions use. For the large table, expectConversions draws a random source, runs one
 * conversion, and hands both images to expectSameColours or expectYuvOfColours, which read pixels
 * back through colourAt. The later tests compare exact bytes, so they also catch a mistake that
 * the model and a conversion would share.
 */
#include "image/colour.h"
#include "image/convert/kvr_sqc_image_rgb161616.h"
#include "image/convert/kvr_sqc_image_semiplanar.h"
#include "image/convert/kvr_swp_image_bayer.h"
#include "image/convert/kvr_swp_image_rgb565.h"
#include "image/convert/kvr_swp_image_rgb888.h"
#include "image/convert/kvr_swp_image_uint8888.h"
#include "image/convert/kvr_swp_image_yuv_interleaved.h"
#include "image/sample_grid.h"
#include "support/failing_allocation.h"
#include "support/pixels.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using colour::ByteFormulas;
using colour::Chroma;
using colour::Q15Formulas;
using colour::Rgb;
using Bytes = std::vector<uint8_t>;

// Compares a formula set with BT.601 in floating point over 20000 random triples, each used both
// as a colour and as a luma with its chroma pair. The tolerance has to cover the set's own
// rounding, which differs between the sets.
template <class Formulas>
void expectBt601(double tolerance) {
  Random random;
  const auto limited = [](double value) { return std::clamp(value, 0.0, 255.0); };
  // Drawing from beyond both ends and clamping makes 0 and 255 come up in about one draw in eight
  // each, so saturated colours are well covered.
  const auto level = [&] { return std::clamp(random.between(-40, 295), 0, 255); };
  for (int round = 0; round < 20000; ++round) {
    const int a = level(), b = level(), c = level();
    const double y = 0.299 * a + 0.587 * b + 0.114 * c;
    ASSERT_NEAR(Formulas::luma({a, b, c}), y, tolerance);
    // The limit matters here as well as in the way back: pure blue has luma 29.07, so its u would
    // be 128 + 225.93 / 1.772 = 255.5, just outside a byte.
    ASSERT_NEAR(Formulas::chroma({a, b, c}).u, limited(128 + (c - y) / 1.772), tolerance);
    ASSERT_NEAR(Formulas::chroma({a, b, c}).v, limited(128 + (a - y) / 1.402), tolerance);
    const Rgb rgb = Formulas::rgb(a, {b, c});
    ASSERT_NEAR(rgb.r, limited(a + 1.402 * (c - 128)), tolerance);
    ASSERT_NEAR(rgb.g, limited(a - 0.344136 * (b - 128) - 0.714136 * (c - 128)), tolerance);
    ASSERT_NEAR(rgb.b, limited(a + 1.772 * (b - 128)), tolerance);
  }
}

// After the tolerance check, exact values fix the rounding of each set. Red has an exact u of
// 84.97, which is 84 in Q15Formulas and 85 in ByteFormulas, so the two can't be exchanged without
// changing output bytes.
TEST(Colour, BothFormulaSetsAreBt601WithTheirOwnRounding) {
  expectBt601<Q15Formulas>(1.1);
  expectBt601<ByteFormulas>(1.1);
  EXPECT_EQ(Q15Formulas::chroma({255, 0, 0}), (Chroma{84, 255}));
  // The second argument is the binary logarithm of the number of pixels summed. Here 255 is the
  // sum of two pixels, so the mean red is 127.5 and u is 128 - 38.12 / 1.772 = 106.5, kept as 106.
  EXPECT_EQ(Q15Formulas::chroma({255, 0, 0}, 1), (Chroma{106, 191}));
  EXPECT_EQ(ByteFormulas::chroma({255, 0, 0}), (Chroma{85, 255}));
  EXPECT_EQ(Q15Formulas::rgb(0, {0, 0}), (Rgb{0, 136, 0}));
  EXPECT_EQ(ByteFormulas::rgb(255, {0, 0}), (Rgb{76, 255, 28}));
  // Packing drops the low three, two and three bits: 8, 4 and 8 are the smallest levels that
  // survive, and each sets the lowest bit of its field. Expanding leaves the dropped bits at zero,
  // so white comes back as 248, 252, 248 and not as 255.
  EXPECT_EQ(colour::packRgb565({8, 4, 8}), 0x0821);
  EXPECT_EQ(colour::expandRgb565(0xFFFF), (Rgb{248, 252, 248}));
}

// The colour of an RGB pixel, or of a YUV pixel by the formulas that its layout's conversions use.
template <class Image>
Rgb colourAt(const Image& image, int x, int y) {
  // The x of at counts bytes, so a two-byte pixel starts at 2 * x.
  if (image.format == kFormatRgb565) return colour::expandRgb565(loadUnaligned<uint16_t>(&image.at(2 * x, y)));
  const auto [first, second, third] = componentsAt(image, x, y);
  if (isRgb(image.format)) return {first, second, third};
  // Layouts with vertically shared chroma are read with ByteFormulas and the rest with
  // Q15Formulas. Exact comparison works only while this choice agrees with the conversions.
  return (layoutOf(image.format).granuleShiftY ? ByteFormulas::rgb : Q15Formulas::rgb)(first, {second, third});
}

// Demands exact equality of colours between two images of the same size. For an RGB565 result the
// source colour is first packed and expanded, so that the bits which 16-bit pixels can't hold
// don't count as errors.
template <class Image>
void expectSameColours(const Image& result, const Image& source) {
  for (int i = 0; i < result.width * result.height; ++i) {
    const int x = i % result.width, y = i / result.width;
    const Rgb rgb = colourAt(source, x, y);
    ASSERT_EQ(colourAt(result, x, y),
              result.format == kFormatRgb565 ? colour::expandRgb565(colour::packRgb565(rgb)) : rgb);
    // The alpha byte has no source in the comparison above, so it is checked on its own: a
    // conversion to four-byte pixels has to write it as opaque.
    if (kvr_swp_Image_isUint8888(result.format)) {
      ASSERT_EQ(result.at(4 * x + rgbOrderOf(result.format).a, y), 255);
    }
  }
}

// Recomputes luma per pixel and chroma per group from the source colours. A group's chroma is
// compared again for each pixel in it, which is redundant but keeps the loop simple.
template <class Image>
void expectYuvOfColours(const Image& result, const Image& source) {
  const YuvGrids grids = yuvGridsOf(&result, result.format);
  const int shiftX = grids.u.shiftX, shiftY = grids.u.shiftY;
  // Averaging over two rows, and ByteFormulas, apply only to RGB888 sources with vertically shared
  // chroma. From four-byte pixels, the same layouts take chroma from the upper row of each group
  // and use Q15Formulas.
  const bool blocks = shiftY && source.format == kFormatRgb888;
  for (int i = 0; i < result.width * result.height; ++i) {
    // The shifts are 0 or 1 here, so they serve as masks too: with a shift of 1, pixel 5 belongs
    // to the group starting at 4; with 0, each pixel is its own group.
    const int x = i % result.width, y = i / result.width, left = x & ~shiftX, top = y & ~shiftY;
    ASSERT_EQ(*grids.y.at(x, y), (blocks ? ByteFormulas::luma : Q15Formulas::luma)(colourAt(source, x, y)));

    // A group cut off by the right or bottom edge averages just the pixels that exist. In an image
    // 5 wide, the group at 4 has no right neighbour, so wide is 0.
    const int wide = shiftX && left + 1 < source.width, high = blocks && top + 1 < source.height;
    Rgb sum{};
    for (int j = 0; j <= high; ++j) {
      for (int k = 0; k <= wide; ++k) sum = sum + colourAt(source, left + k, top + j);
    }
    const Chroma chroma{*grids.u.at(x >> shiftX, y >> shiftY), *grids.v.at(x >> shiftX, y >> shiftY)};
    // One, two or four pixels were summed, so wide + high is 0, 1 or 2, the shift that turns the
    // sum into a mean.
    ASSERT_EQ(chroma, (blocks ? ByteFormulas::chroma : Q15Formulas::chroma)(sum, wide + high));
  }
}

// One row of a conversion table; convert takes the destination first and the source second.
template <class Record>
struct Case {
  LibraryStatus (*convert)(Record*, const Record*);
  ImageFormat from, to;
};

// Runs each conversion on ten random images, then once into a destination of a format it can't
// produce. Widths from 1 to 70 and heights from 1 to 5 bring in odd sizes and groups cut by an
// edge, and source and result get independent padding so that mixing up their pitches shows.
template <class Record>
void expectConversions(std::initializer_list<Case<Record>> cases) {
  Random random;
  for (const Case<Record>& test : cases) {
    SCOPED_TRACE(testing::Message() << kFormatTable[test.from].name << " to " << kFormatTable[test.to].name);
    for (int round = 0; round < 10; ++round) {
      const OwnedImage<Record> source(random.between(1, 70), random.between(1, 5), test.from, random,
                                      random.between(0, 3));
      OwnedImage<Record> result(source.width, source.height, test.to, random.between(0, 3));
      ASSERT_EQ(test.convert(&result, &source), kOk);
      ASSERT_TRUE(result.paddingIsUntouched());
      // A fatal assertion leaves only the function it stands in, so without this wrapper the
      // rounds would go on after a mismatch.
      ASSERT_NO_FATAL_FAILURE(kvr_swp_Image_isYuv(test.to) ? expectYuvOfColours(result, source)
                                                           : expectSameColours(result, source));
    }
    const OwnedImage<Record> source(8, 8, test.from);
    // The destination has the right size, so only its format can cause the failure. The conversion
    // has to notice it before writing a single pixel.
    OwnedImage<Record> misfit(8, 8, kFormatUint8);
    EXPECT_TRUE(failed(test.convert(&misfit, &source)));
    EXPECT_EQ(pixelsOf(misfit), Bytes(64, TestImage::kBlank));
  }
}

TEST(Conversions, EveryOneFollowsItsFormulasAtAnySizeAndPitch) {
  // Entries wrapped in kvr_swp_convertWhole are conversions that also take a rectangle; the
  // wrapper gives them the two-argument signature that Case needs.
  expectConversions<kvr_swp_Image>({
      {kvr_swp_ImageRgb888_toUint8888, kFormatRgb888, kFormatAgrb8888},
      {kvr_swp_ImageRgb888_toRgb565, kFormatRgb888, kFormatRgb565},
      {kvr_swp_ImageRgb888_toYuv422Interleaved, kFormatBgr888, kFormatYuv422Vuyy},
      {kvr_swp_ImageRgb888_toYuv422Planar, kFormatRgb888, kFormatYuv422Planar},
      {kvr_swp_ImageRgb888_toYuv422Semiplanar, kFormatRgb888, kFormatYuv422Semiplanar},
      {kvr_swp_ImageRgb888_toYvu422Semiplanar, kFormatRgb888, kFormatYvu422Semiplanar},
      {kvr_swp_ImageRgb888_toYuv420Planar, kFormatRgb888, kFormatYuv420Planar},
      {kvr_swp_ImageRgb888_toYuv420Semiplanar, kFormatRgb888, kFormatYuv420Semiplanar},
      {kvr_swp_ImageRgb888_toYvu420Semiplanar, kFormatRgb888, kFormatYvu420Semiplanar},
      {kvr_swp_ImageRgb888_toYuv444Planar, kFormatRgb888, kFormatYuv444Planar},
      {kvr_swp_ImageRgb888_toYuv444Interleaved, kFormatBgr888, kFormatYuv444Vyu},
      {kvr_swp_ImageUint8888_toRgb888, kFormatGbra8888, kFormatRgb888},
      {kvr_swp_ImageUint8888_toRgb565, kFormatArbg8888, kFormatRgb565},
      {kvr_swp_convertWhole<kvr_swp_ImageUint8888_toYuv422Interleaved>, kFormatRgba8888, kFormatYuv422Yvyu},
      {kvr_swp_ImageUint8888_toYuv422Planar, kFormatBrga8888, kFormatYuv422Planar},
      {kvr_swp_ImageUint8888_toYuv422Semiplanar, kFormatGrba8888, kFormatYuv422Semiplanar},
      {kvr_swp_ImageUint8888_toYvu422Semiplanar, kFormatRbga8888, kFormatYvu422Semiplanar},
      {kvr_swp_ImageUint8888_toYuv420Planar, kFormatAbgr8888, kFormatYuv420Planar},
      {kvr_swp_ImageUint8888_toYuv420Semiplanar, kFormatAbrg8888, kFormatYuv420Semiplanar},
      {kvr_swp_ImageUint8888_toYvu420Semiplanar, kFormatAgbr8888, kFormatYvu420Semiplanar},
      {kvr_swp_ImageUint8888_toYuv444Planar, kFormatArgb8888, kFormatYuv444Planar},
      {kvr_swp_ImageUint8888_toYuv444Interleaved, kFormatBgra8888, kFormatYuv444Uvy},
      {kvr_swp_ImageRgb565_toRgb888, kFormatRgb565, kFormatRgb888},
      {kvr_swp_ImageRgb565_toUint8888, kFormatRgb565, kFormatRgba8888},
      {kvr_swp_convertWhole<kvr_swp_ImageRgb565_toYuv422Interleaved>, kFormatRgb565, kFormatYuv422Uyvy},
      {kvr_swp_ImageYuv422Interleaved_toRgb888, kFormatYuv422Yyuv, kFormatRgb888},
      {kvr_swp_ImageYuv422Interleaved_toUint8888, kFormatYuv422Vyuy, kFormatAbgr8888},
      {kvr_swp_ImageYuv444Interleaved_toRgb888, kFormatYuv444Vuy, kFormatRgb888},
  });
  expectConversions<kvr_sqc_Image>({
      {kvr_sqc_ImageYuv420Semiplanar_toRgb888, kFormatYuv420Semiplanar, kFormatRgb888},
      {kvr_sqc_ImageYuv420Semiplanar_toUint8888, kFormatYuv420Semiplanar, kFormatBgra8888},
      {kvr_sqc_ImageYuv422Semiplanar_toRgb888, kFormatYuv422Semiplanar, kFormatRgb888},
      {kvr_sqc_ImageYuv422Semiplanar_toUint8888, kFormatYuv422Semiplanar, kFormatArgb8888},
  });
}

// Builds an image without extra padding from a list of bytes, starting the list again when it runs
// out, so {0} alone gives a black image of any size.
template <class Image = TestImage>
Image imageOf(int32_t width, int32_t height, ImageFormat format, const Bytes& bytes) {
  Image image(width, height, format);
  size_t next = 0;
  image.fill([&](int, int, int) { return bytes[next++ % bytes.size()]; });
  return image;
}

// A red and a blue pixel give different values for both lumas and both chroma components, so a
// swapped byte can't go unseen. The lumas are 76 and 29, and the mean colour 127.5, 0, 127.5 has u
// 170 and v 181. ByteFormulas gives 77, 29, 171 and 182 in the YVU420 case.
TEST(Conversions, PutEachComponentWhereTheFormatsNameSays) {
  const TestImage source = imageOf(2, 1, kFormatRgb888, {255, 0, 0, 0, 0, 255});
  const std::pair<Case<kvr_swp_Image>, Bytes> cases[] = {
      {{kvr_swp_ImageRgb888_toYuv422Interleaved, {}, kFormatYuv422Vuyy}, {181, 170, 76, 29}},
      {{kvr_swp_ImageRgb888_toYuv422Interleaved, {}, kFormatYuv422Uyvy}, {170, 76, 181, 29}},
      {{kvr_swp_ImageRgb888_toYuv422Planar, {}, kFormatYuv422Planar}, {76, 29, 170, 181}},
      {{kvr_swp_ImageRgb888_toYuv422Semiplanar, {}, kFormatYuv422Semiplanar}, {76, 29, 170, 181}},
      {{kvr_swp_ImageRgb888_toYvu420Semiplanar, {}, kFormatYvu420Semiplanar}, {77, 29, 182, 171}},
      {{kvr_swp_ImageRgb888_toYuv444Interleaved, {}, kFormatYuv444Vyu}, {255, 76, 84, 107, 29, 255}},
  };
  for (const auto& [test, expected] : cases) {
    TestImage result(2, 1, test.to);
    ASSERT_EQ(test.convert(&result, &source), kOk);
    EXPECT_EQ(pixelsOf(result), expected) << kFormatTable[test.to].name;
  }
  // Each byte becomes the high byte of a little-endian word, so 0x80 is stored as 0, 0x80. The
  // order of the components in memory stays as it was.
  const auto narrow = imageOf<CodecTestImage>(1, 1, kFormatBgr888, {1, 0x80, 255});
  CodecTestImage wide(1, 1, kFormatRgb161616);
  ASSERT_EQ(kvr_sqc_ImageRgb888_toRgb161616(&wide, &narrow), kOk);
  EXPECT_EQ(pixelsOf(wide), (Bytes{0, 1, 0, 0x80, 0, 255}));
}

// The conversion writes the rectangle it really used back to the caller. Here 3, 3, 7, 5 becomes
// 2, 2, 7, 4: left, top and bottom go down to even numbers, but right stays odd because it is the
// image's edge.
TEST(Conversions, RectanglesAreRoundedToChromaGroupsExceptAtTheEdge) {
  const TestImage black = imageOf(7, 7, kFormatRgb888, {0});
  TestImage result(7, 7, kFormatYuv420Planar);
  RectInt32 rect{3, 3, 7, 5};
  ASSERT_EQ(kvr_swp_ImageRgb888_toYuv420Planar_withRect(&result, &black, &rect), kOk);
  EXPECT_EQ(rect, (RectInt32{2, 2, 7, 4}));
  // Black has luma 0 and the blank filler isn't 0, so the zeros in the luma plane must cover
  // exactly the rounded rectangle.
  for (int i = 0; i < 49; ++i) EXPECT_EQ(result.at(i % 7, i / 7) == 0, contains(rect, i % 7, i / 7));
  rect = {0, 0, 10, 2};
  EXPECT_EQ(kvr_swp_ImageRgb888_toYuv420Planar_withRect(&result, &black, &rect), kErrorArgument);

  CodecTestImage yuv(10, 10, kFormatYuv420Semiplanar), rgb(10, 10, kFormatRgb888);
  rect = {3, 3, 9, 9};
  // The destination's format doesn't suit this conversion, and the rectangle must come back
  // unrounded, so formats are checked before the caller's rectangle is changed.
  EXPECT_EQ(kvr_sqc_ImageYuv420Semiplanar_toUint8888_withRect(&rgb, &yuv, &rect), kErrorUnsupported);
  EXPECT_EQ(rect, (RectInt32{3, 3, 9, 9}));
  EXPECT_EQ(kvr_sqc_ImageYuv420Semiplanar_toRgb888_withRect(&rgb, &yuv, &rect), kOk);
  EXPECT_EQ(rect, (RectInt32{2, 2, 8, 8}));
}

// Unlike the planar conversion, these write a part to the start of the destination, whatever its
// position in the source.
TEST(Conversions, InterleavedPartsLandAtTheOrigin) {
  constexpr uint8_t o = TestImage::kBlank;
  TestImage grey(4, 3, kFormatRgb888), packed(4, 2, kFormatYuv422Yyuv);
  // Here x counts bytes, so x / 3 is the pixel and all three components are equal: grey with luma
  // 10 * y + pixel and chroma 128.
  grey.fill([](int x, int y, int) { return 10 * y + x / 3; });
  const RectInt32 part{1, 1, 3, 3};
  ASSERT_EQ(kvr_swp_ImageRgb888_toYuv422Interleaved_withRect(&packed, &grey, &part), kOk);
  // The left edge 1 isn't rounded to a group: the part's first row begins with 11. Its second row
  // follows at byte 4, straight after the first, although a full row of packed takes 8 bytes.
  EXPECT_EQ(pixelsOf(packed), (Bytes{11, 12, 128, 128, 21, 22, 128, 128, o, o, o, o, o, o, o, o}));

  // The words are red, black and white. Red expands to 248, so its luma is 74, and averaged with
  // black it gives the chroma 107 and 190 of the first group.
  const TestImage words = imageOf(3, 1, kFormatRgb565, {0, 0xF8, 0, 0, 0xFF, 0xFF});
  TestImage groups(3, 1, kFormatYuv422Yyuv);
  ASSERT_EQ(kvr_swp_ImageRgb565_toYuv422Interleaved(&groups, &words, nullptr), kOk);
  EXPECT_EQ(pixelsOf(groups), (Bytes{74, 0, 107, 190, 74, 0, 107, 190}));

  TestImage yuv(6, 4, kFormatYuv444Yuv), half(3, 2, kFormatRgb888);
  yuv.fill([](int x, int y, int) { return x % 3 ? 128 : 10 * y + x / 3; });
  // The rectangle is in pixels of the half-size destination, and the source is read at every
  // second pixel: destination pixels 1 and 2 of row 1 come from source pixels 2 and 4 of row 2,
  // hence 22 and 24. Without a rectangle the differing sizes are refused.
  const RectInt32 corner{1, 1, 3, 2};
  ASSERT_EQ(kvr_swp_ImageYuv444Interleaved_toRgb888_withRect(&half, &yuv, &corner), kOk);
  EXPECT_EQ(pixelsOf(half), (Bytes{22, 22, 22, 24, 24, 24, o, o, o, o, o, o, o, o, o, o, o, o}));
  EXPECT_EQ(kvr_swp_ImageYuv444Interleaved_toRgb888(&half, &yuv), kErrorArgument);
}

TEST(Conversions, FillsCoverWholeGroupsAndSpareThePadding) {
  const auto expectFill = [](auto image, auto fill, const Bytes& expected) {
    fill(&image);
    EXPECT_EQ(pixelsOf(image), expected) << kFormatTable[image.format].name;
    EXPECT_TRUE(image.paddingIsUntouched());
  };
  // One pixel wide with padding: a packed 4:2:2 row must still get its whole four-byte group, and
  // nothing after it.
  const auto column = [](ImageFormat format) { return TestImage(1, 2, format, 1); };
  expectFill(column(kFormatBgr888), [](auto* to) { kvr_swp_ImageRgb888_clear(to, 1, 2, 3); }, {3, 2, 1, 3, 2, 1});
  expectFill(column(kFormatArgb8888), [](auto* to) { kvr_swp_ImageUint8888_clear(to, 1, 2, 3, 4); },
             {4, 3, 2, 1, 4, 3, 2, 1});
  expectFill(column(kFormatRgb565), [](auto* to) { kvr_swp_ImageRgb565_clear(to, 0x0102); }, {2, 1, 2, 1});
  expectFill(column(kFormatBayer16Rggb), [](auto* to) { kvr_swp_ImageBayerUnpacked_clear(to, 0x0102); }, {2, 1, 2, 1});
  // Both clear_sub fills store their arguments in memory order here, while the RGB888 fill above
  // places them by the format's component order.
  expectFill(column(kFormatYuv422Uyvy), [](auto* to) { kvr_swp_ImageYuv422Interleaved_clear_sub(to, 1, 2, 3, 4); },
             {1, 2, 3, 4, 1, 2, 3, 4});
  expectFill(column(kFormatYuv444Vuy), [](auto* to) { kvr_swp_ImageYuv444Interleaved_clear_sub(to, 1, 2, 3); },
             {1, 2, 3, 1, 2, 3});
  expectFill(CodecTestImage(1, 3, kFormatYvu420Semiplanar, 1),
             [](auto* to) { kvr_sqc_ImageYuv420Semiplanar_clear(to, 1, 2, 3); }, {1, 1, 1, 2, 3, 2, 3});
  expectFill(CodecTestImage(1, 2, kFormatYuv422Semiplanar, 1),
             [](auto* to) { kvr_sqc_ImageYuv422Semiplanar_clear(to, 1, 2, 3); }, {1, 1, 2, 3, 2, 3});
}

// Each source byte is 10 * y + its offset in the row, so a mosaic sample tells which pixel and
// component it came from. In BAYER8_GRBG, the second sample is red of pixel 1, byte 5 in BGR
// order. The third row and column can't fill a 2 by 2 pattern cell and are dropped.
TEST(Bayer, MosaicsTakeThePatternsChannelAndDropOddEdges) {
  TestEnv env;
  Scoped<kvr_swp_Image> mosaic(&env);
  TestImage source(3, 3, kFormatBgr888, 1);
  source.fill([](int x, int y, int) { return 10 * y + x; });
  const auto make = [&](kvr_swp_Conversion* convert, ImageFormat format) {
    // An empty image carries only the wanted pattern; the conversion reads it from there and sizes
    // the mosaic itself.
    kvr_swp_Image_init(&mosaic, 0, 0, nullptr, format);
    return convert(&mosaic, &source) == kErrorArgument ? Bytes{} : pixelsOf(mosaic);
  };
  EXPECT_EQ(make(kvr_swp_ImageRgb888_toBayer8, kFormatBayer8Grbg), (Bytes{1, 5, 10, 14}));
  EXPECT_EQ(make(kvr_swp_ImageRgb888_toBayer16, kFormatBayer16Rggb), (Bytes{2, 0, 4, 0, 11, 0, 13, 0}));
  EXPECT_EQ(make(kvr_swp_ImageYuv444Interleaved_toBayer8, kFormatBayer8Gbrg), (Bytes{1, 5, 10, 14}));
  // This conversion puts the sample in the high byte of the word, while
  // kvr_swp_ImageRgb888_toBayer16 keeps the value as it is, in the low byte.
  EXPECT_EQ(make(kvr_swp_Image_conv_Rgb888ToBayer16, kFormatBayer16Bggr), (Bytes{0, 2, 0, 4, 0, 11, 0, 13}));
  EXPECT_EQ(make(kvr_swp_ImageRgb888_toBayer16, kFormatBayer8Rggb), Bytes{});
}

// The ramp is linear in both directions, so interpolating between neighbours restores it exactly
// inside. At the border a neighbour is missing, and an error of up to one step each way, 4 + 8 =
// 12, is allowed.
TEST(Bayer, DemosaicingRestoresARampInEveryPattern) {
  TestEnv env;
  Scoped<kvr_swp_Image> mosaic(&env), result(&env);
  TestImage ramp(8, 6, kFormatRgb888);
  ramp.fill([](int x, int y, int) { return 60 * (x % 3) + 4 * (x / 3) + 8 * y; });
  for (uint32_t variant = 0; variant < 8; ++variant) {
    const bool words = variant >= 4;
    // Adding the variant to the first code relies on the four patterns of a depth having
    // consecutive codes.
    kvr_swp_Image_init(&mosaic, 0, 0, nullptr,
                       ImageFormat{(words ? kFormatBayer16Rggb : kFormatBayer8Rggb) + variant % 4});
    // The 16-bit mosaic needs the conversion that fills the high byte, since demosaicing has to
    // lead back to the original 8-bit levels.
    ASSERT_EQ((words ? kvr_swp_Image_conv_Rgb888ToBayer16 : kvr_swp_ImageRgb888_toBayer8)(&mosaic, &ramp), kOk);
    ASSERT_EQ((words ? kvr_swp_ImageBayer16_toRgb888 : kvr_swp_ImageBayer8_toRgb888)(&result, &mosaic), kOk);
    for (int i = 0; i < 24 * 6; ++i) {
      const int x = i % 24, y = i / 24;
      const bool border = x < 3 || x >= 21 || y == 0 || y == 5;
      ASSERT_NEAR(rowOf(&result, y)[x], ramp.at(x, y), border ? 12 : 0) << variant;
    }
  }
}

TEST(Bayer, ParametersAndGreenSmoothing) {
  TestEnv env;
  Scoped<kvr_swp_Image> result(&env);
  TestImage mosaic(5, 5, kFormatBayer10UnpackedGrbg);
  kvr_swp_ImageBayerUnpacked_clear(&mosaic, 0);
  // A single green sample of 800 in ten bits is 200 in eight. Smoothing keeps half of a green
  // sample and adds an eighth of each of its four diagonal green neighbours, so this pixel gives
  // 100 and the one diagonally above it 200 / 8 = 25.
  storeUnaligned<uint16_t>(&mosaic.at(4, 2), 800);
  ASSERT_EQ(kvr_swp_ImageBayer16_toRgb888(&result, &mosaic), kOk);
  EXPECT_EQ(rowOf(&result, 2)[7], 100);
  EXPECT_EQ(rowOf(&result, 1)[4], 25);

  // Traced for a sample of 1023: red loses 64 and gives 959 / 4 = 239, green is halved and gives
  // 127, and the matrix then exchanges the two. Blue goes through the largest gain and the most
  // negative coefficient and must end at 0 instead of wrapping round.
  const kvr_swp_ImageBayer16ConvParam param{
      {64 * kQ15One, 0, 0}, {kQ15One, kQ15Half, INT32_MAX}, {}, {{0, kQ15One, 0}, {kQ15One, 0, 0}, {0, 0, INT32_MIN}}};
  kvr_swp_ImageBayerUnpacked_clear(&mosaic, UINT16_MAX);  // Beyond ten bits, so it counts as 1023.
  failEachAllocation([&](const FailingAllocation& failure) {
    // A fresh result for each run makes the conversion allocate its pixels again, so that
    // allocation can fail too.
    Scoped<kvr_swp_Image> corrected(&env);
    const LibraryStatus status = kvr_swp_ImageBayer16_toRgb888WithParam(&corrected, &mosaic, &param);
    ASSERT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    if (status != kOk) return;
    EXPECT_EQ(Bytes(corrected.plane[0], corrected.plane[0] + 3), (Bytes{127, 239, 0}));
  });

  // A single pixel has no neighbours at all, and demosaicing must still succeed.
  const TestImage dot(1, 1, kFormatBayer8Rggb);
  EXPECT_EQ(kvr_swp_ImageBayer8_toRgb888(&result, &dot), kOk);
  EXPECT_EQ(kvr_swp_ImageBayer16_toRgb888(&result, &dot), kErrorArgument);
}

}  // namespace
