/*
 * Draws small synthetic images through the image resamplers and compares the results with values
 * worked out separately: a box integral for the reducer, a double-precision interpolation for the
 * expander, and literal pixels for turns, clips and edges. Most tests call draw(), which makes one
 * resampler, sets it up from a Drawing, initialises it and draws, and then read the result back
 * with valueAt() and forEachValue(). An Image made without a Random starts out as Image::kBlank,
 * so an untouched pixel can be told from a drawn one. A few tests call the routines directly for
 * decimation, widened rectangles, start positions and the reducer's line.
 */
#include <cmath>

#include "image/colour.h"
#include "image/component_order.h"
#include "image/resample/kvr_sqc_expand_routines.h"
#include "image/resample/kvr_sqc_image_size_expander.h"
#include "image/resample/kvr_sqc_image_size_reducer.h"
#include "image/resample/kvr_sqc_reduce_routines.h"
#include "support/failing_allocation.h"
#include "support/pixels.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using Image = CodecTestImage;
using Bytes = std::vector<uint8_t>;

// The far corner lies beyond the images here, so the resamplers have to cut this clip to the
// image. With left and top at 0, its width and height still fit in 32 bits.
constexpr RectInt32 kEverything{0, 0, INT32_MAX, INT32_MAX};
constexpr ImageFormat kFormats[] = {kFormatUint8,        kFormatRgb565,          kFormatBgr888,
                                    kFormatYuv444Uyv,    kFormatArgb8888,        kFormatYuv422Uyvy,
                                    kFormatYuv422Yyvu,   kFormatYuv422Planar,    kFormatYvu422Semiplanar,
                                    kFormatYuv420Planar, kFormatYvu420Semiplanar};

// The expander's init receives the first two values as its filter, so their order counts. Tests
// also build a Method from variant % 3, which needs the three values to stay 0 to 2.
enum Method { kNearest, kBilinear, kArea };

// The defaults draw the whole source upright at scale one. Several tests fill this by position, as
// in {kArea, scaleX * 8, scaleY * 8, ...}, so the order of the members must not change.
struct Drawing {
  Method method;
  int32_t scaleX = kQ15One, scaleY = kQ15One, offsetX = 0, offsetY = 0;
  ImageRotation rotation = kImageRotationNone;
  RectInt32 clip = kEverything;
  ImageAlignKind alignKind = kImageAlignNone;
  // Limits the part of the source that is read. Zero sets no limit, and a value past the source's
  // side is accepted.
  int32_t validWidth = 0, validHeight = 0;
  int32_t dither = 0;
  uint32_t* ditherState = nullptr;
};

// Returns the first status that is not kOk: when init refuses, KVR_TRY leaves before the drawing
// call. The resampler ends with the call, so only the caller's ditherState carries over from one
// drawing to the next.
LibraryStatus draw(Image& destination, const Image& source, const Drawing& d) {
  CodecTestEnv env(1 << 16);
  // A generic lambda, because the two resamplers are separate types that name these fields alike.
  // The fields are set before init, which has to leave them as they are.
  const auto setUp = [&](auto& resampler) {
    resampler.rotation = d.rotation;
    resampler.sourceWidth = d.validWidth;
    resampler.sourceHeight = d.validHeight;
    resampler.dither = d.dither;
    resampler.ditherState = d.ditherState;
  };
  if (d.method == kArea) {
    Scoped<kvr_sqc_ImageSizeReducer> reducer(&env);
    setUp(reducer);
    // The reducer's line runs along a row of the unturned frame. After a quarter turn that row
    // lies along the destination's height, so the height gives the line's length.
    KVR_TRY(kvr_sqc_ImageSizeReducer_init(&reducer, source.format,
                                          swapsAxes(d.rotation) ? destination.height : destination.width, d.alignKind));
    return kvr_sqc_ImageSizeReducer_reduce2(&reducer, &destination, &source, &d.clip, d.scaleX, d.scaleY, d.offsetX,
                                            d.offsetY, 0);
  }
  Scoped<kvr_sqc_ImageSizeExpander> expander(&env);
  setUp(expander);
  KVR_TRY(kvr_sqc_ImageSizeExpander_init(&expander, source.format, d.method, d.alignKind));
  return kvr_sqc_ImageSizeExpander_expand2(&expander, &destination, &source, &d.clip, d.scaleX, d.scaleY, d.offsetX,
                                           d.offsetY, 3);
}

bool isSubsampled(ImageFormat format) { return layoutOf(format).granuleShiftX != 0; }
int channelsOf(ImageFormat format) { return format == kFormatUint8 ? 1 : kvr_sqc_Image_isUint8888(format) ? 4 : 3; }

// A channel of the pixel at (x, y); for YUV, channel 0 is luma.
int valueAt(const Image& image, int x, int y, int channel) {
  if (image.format != kFormatRgb565) return channelAt(image, x, y, channel);
  // Goes back to the levels that RGB565 stores, 6 bits for green and 5 for the others. Whether a
  // red of 31 was widened to 248 or to 255, dividing by 8 gives 31 again.
  return componentsAt(image, x, y)[channel] / (channel == 1 ? 4 : 8);
}

// Runs `check(x, y, channel)` over an image until the test has failed.
template <class Check>
void forEachValue(const Image& image, Check check) {
  // An ASSERT inside `check` returns from the lambda alone, so the loop has to look for the
  // failure itself. Otherwise one wrong drawing would report pixel after pixel.
  for (int i = 0; i < image.width * image.height && !testing::Test::HasFailure(); ++i) {
    for (int channel = 0; channel < channelsOf(image.format); ++channel)
      check(i % image.width, i / image.width, channel);
  }
}

// The floored mean of the source under a frame pixel, by the overlaps of Q12 boxes.
int boxMean(const Image& source, int64_t left, int64_t top, int scaleX, int scaleY, int channel) {
  // Both boxes are measured in Q12 destination units: a frame pixel is 4096 long, and source pixel
  // i runs from i * scale to (i + 1) * scale. A result of 0 or less means that they do not meet,
  // which ends the loops below.
  const auto overlap = [](int64_t begin, int64_t i, int scale) {
    return std::min(begin + 4096, (i + 1) * scale) - std::max(begin, i * scale);
  };
  // For subsampled chroma, i counts chroma samples, which lie two source pixels apart.
  const int pixelsPerSample = channel > 0 && isSubsampled(source.format) ? 2 : 1;
  int64_t sum = 0;
  for (int j = top / scaleY; overlap(top, j, scaleY) > 0; ++j) {
    for (int i = left / scaleX; overlap(left, i, scaleX) > 0; ++i) {
      const int value =
          valueAt(source, std::min(i * pixelsPerSample, source.width - 1), std::min(j, source.height - 1), channel);
      sum += overlap(top, j, scaleY) * overlap(left, i, scaleX) * value;
    }
  }
  // The overlaps add up to 4096 each way, so the weights sum to 1 << 24 and the shift is a floored
  // division. At scale 2048 and left 0, columns 0 and 1 weigh the same: values 10 and 13 give 11.
  return sum >> 24;
}

TEST(Reducer, GivesTheFlooredBoxIntegral) {
  Random random;
  for (const ImageFormat format : kFormats) {
    for (const int width : {37, 90, 4301}) {
      const Image source(width, random.between(20, 31), format, random, random.between(0, 3));
      const int scaleX = random.between(width > 1000 ? 100 : 700, 4096), scaleY = random.between(900, 4096);
      const int offsetX = -random.between(0, scaleX - 1), offsetY = -random.between(0, 4095);
      // Rounds the frame up to take in a partly covered last pixel, then down to whole pairs for
      // the subsampled formats. 37 columns at scale 1000 without an offset give (37000 + 4095) /
      // 8192 * 2 = 10.
      Image result((width * scaleX + offsetX + 4095) / 8192 * 2, (source.height * scaleY + offsetY + 4095) / 8192 * 2,
                   format, 2);
      // boxMean works in Q12 and the reducer takes Q15, hence the factor 8. Multiples of 8 lose
      // nothing on the way back, so the comparison can be exact.
      ASSERT_EQ(draw(result, source, {kArea, scaleX * 8, scaleY * 8, offsetX * 8, offsetY * 8}), kOk);
      forEachValue(result, [&](int x, int y, int channel) {
        const bool chroma = channel > 0 && isSubsampled(format);
        // A chroma sample is reduced like a pixel of its own, at index x / 2 and with the whole
        // offset. Where two rows share chroma the lower one supplies it: row 5 for y = 4.
        const int column = chroma ? x / 2 : x, row = chroma ? y | layoutOf(format).granuleShiftY : y;
        ASSERT_EQ(valueAt(result, x, y, channel),
                  boxMean(source, column * 4096 - offsetX, row * 4096 - offsetY, scaleX, scaleY, channel))
            << kFormatTable[format].name << " " << x << "," << y << "," << channel;
      });
    }
  }
}

// Only y is clamped from below, because the caller's shift by one row lets it start at -1, while x
// begins at 0.
double interpolate(const Image& source, double x, double y, int channel) {
  const auto at = [&](double i, double j) {
    return valueAt(source, std::min<int>(i, source.width - 1), std::clamp<int>(j, 0, source.height - 1), channel);
  };
  const double i = std::floor(x), j = std::floor(y);
  return std::lerp(std::lerp(at(i, j), at(i + 1, j), x - i), std::lerp(at(i, j + 1), at(i + 1, j + 1), x - i), y - j);
}

TEST(Expander, BilinearFollowsADoublePrecisionReferenceOneRowUp) {
  Random random;
  for (const ImageFormat format : kFormats) {
    const Image source(23, 11, format, random, 3);
    const int scaleX = random.between(25000, 120000), scaleY = random.between(25000, 120000);
    Image result(23 * scaleX / 65536 * 2, 11 * scaleY / 65536 * 2, format);
    ASSERT_EQ(draw(result, source, {kBilinear, scaleX, scaleY}), kOk);
    forEachValue(result, [&](int x, int y, int channel) {
      if (channel > 0 && isSubsampled(format)) return;
      double sourceX = x * 32768.0 / scaleX, sourceY = y * 32768.0 / scaleY - 1;
      // At scale 49152, one and a half, the step is 2^30 / 49152 = 21845 with its fraction
      // dropped. Column 3 then stands at 65535 / 32768 and reads source column 1, although its
      // exact position is 2.0. With both positions whole, interpolate returns that single pixel.
      if (format == kFormatArgb8888 && channel == 0) {
        // Alpha is not mixed, so it shows the truncated step.
        sourceX = x * (kQ15One * kQ15One / scaleX) / kQ15One;
        sourceY = std::floor(sourceY);
      }
      ASSERT_NEAR(valueAt(result, x, y, channel), interpolate(source, sourceX, sourceY, channel), 1.5)
          << kFormatTable[format].name;
    });
  }
}

TEST(Expander, BilinearChromaMixesNeighboursOnlyInInterleavedImagesOrFromAnOddColumn) {
  const auto chromaRow = [](ImageFormat format, int32_t offsetX) {
    Image source(6, 2, format), result(8, 2, format);
    // The lambda is given a byte's position, so dividing by the group size numbers the chroma
    // samples and they hold 0, 40 and 80. Doubled, the result's second sample stands halfway
    // between the first two: YUYV mixes them to 20, planar takes 0.
    source.fill([&](int x, int, int) { return x / layoutOf(format).plane[0].groupBytes * 40; });
    // EXPECT, since ASSERT cannot leave a lambda that returns a value.
    EXPECT_EQ(draw(result, source, {kBilinear, 2 * kQ15One, kQ15One, offsetX}), kOk);
    return std::array{valueAt(result, 0, 0, 1), valueAt(result, 2, 0, 1), valueAt(result, 4, 0, 1),
                      valueAt(result, 6, 0, 1)};
  };
  EXPECT_EQ(chromaRow(kFormatYuv422Yuyv, 0), (std::array{0, 20, 40, 60}));
  EXPECT_EQ(chromaRow(kFormatYuv420Planar, 0), (std::array{0, 0, 40, 40}));
  // Two result pixels to the left at scale 2 make the drawing begin at source column 1.
  EXPECT_EQ(chromaRow(kFormatYuv420Planar, -2 * kQ15One), (std::array{0, 20, 40, 60}));
}

TEST(Expander, NearestRepeatsPixelsAndBilinearStopsAtTheValidPart) {
  Image source(3, 2, kFormatUint8), result(7, 1, kFormatUint8);
  source.fill([](int x, int, int) { return 10 + 10 * x; });
  ASSERT_EQ(draw(result, source, {.method = kNearest, .scaleX = 2 * kQ15One, .offsetX = 3 * kQ15Half}), kOk);
  // The offset of one and a half pixels leaves column 0 blank. Column 1 would lie at (1 - 1.5) /
  // 2, before the source, so its position is held at 0 and it shows 10.
  EXPECT_EQ(pixelsOf(result), (Bytes{Image::kBlank, 10, 10, 10, 20, 20, 30}));
  ASSERT_EQ(draw(result, source, {.method = kBilinear, .scaleX = 2 * kQ15One, .validWidth = 2, .validHeight = 99}),
            kOk);
  // Column 3 stands at 1.5 and would be 25 if it mixed 20 with 30, but the valid part ends after
  // two columns. The last column lies past the doubled source and keeps the 30 of the first
  // drawing.
  EXPECT_EQ(pixelsOf(result), (Bytes{10, 15, 20, 20, 20, 20, 30}));
}

TEST(Resamplers, AtScaleOneARotationPermutesThePixels) {
  Random random;
  for (const ImageFormat format : kFormats) {
    const Image source(10, 6, format, random, 1);
    for (int variant = 0; variant < 8; ++variant) {
      const ImageRotation turn{variant / 2u};
      Image result(swapsAxes(turn) ? 6 : 10, swapsAxes(turn) ? 10 : 6, format, 3);
      ASSERT_EQ(draw(result, source, {.method = variant % 2 ? kArea : kNearest, .rotation = turn}), kOk);
      forEachValue(source, [&](int x, int y, int channel) {
        // Where source pixel (x, y) lands, indexed by the turn: (2, 0) goes to (2, 0), (0, 7), (7,
        // 5) or (5, 2).
        const int column = std::array{x, y, 9 - x, 5 - y}[turn], row = std::array{y, 9 - x, 5 - y, x}[turn];
        // A quarter turn puts two source rows under one chroma sample, and the odd row gives it.
        // This shows in 4:2:2, whose rows have chroma of their own: rows 2 and 3 both end up with
        // that of row 3.
        const int suppliedBy = channel > 0 && isSubsampled(format) && swapsAxes(turn) ? y | 1 : y;
        ASSERT_EQ(valueAt(result, column, row, channel), valueAt(source, x, suppliedBy, channel))
            << kFormatTable[format].name << " variant " << variant;
      });
    }
  }
}

TEST(Resamplers, AQuarterTurnSwapsOnlyTheExpandersScales) {
  Image source(2, 2, kFormatUint8), wide(4, 2, kFormatUint8), narrow(2, 1, kFormatUint8);
  source.fill([](int x, int y, int) { return 2 * x + 10 * y; });
  // The expander's scaleX runs along the destination's rows, whichever source axis lies there
  // after the turn, so the turned pixels double sideways.
  ASSERT_EQ(draw(wide, source, {.method = kNearest, .scaleX = 2 * kQ15One, .rotation = kImageRotationRight}), kOk);
  EXPECT_EQ(pixelsOf(wide), (Bytes{10, 10, 0, 0, 12, 12, 2, 2}));
  // The reducer's scaleX stays with the source's rows: 0 and 2 average to 1, 10 and 12 to 11, and
  // the turn then puts the lower mean on the left.
  ASSERT_EQ(draw(narrow, source, {.method = kArea, .scaleX = kQ15Half, .rotation = kImageRotationRight}), kOk);
  EXPECT_EQ(pixelsOf(narrow), (Bytes{11, 1}));
}

TEST(Resamplers, AWholeDrawingLeavesNoPixelOfAnOddDestinationBlank) {
  for (const ImageFormat format : kFormats) {
    Image source(5, 5, format);
    source.fillWith(0);
    for (int variant = 0; variant < 12; ++variant) {
      Image result(5, 5, format);
      ASSERT_EQ(draw(result, source, {.method = Method(variant % 3), .rotation = ImageRotation{variant / 3u}}), kOk);
      forEachValue(result, [&](int x, int y, int channel) {
        ASSERT_EQ(valueAt(result, x, y, channel), 0) << kFormatTable[format].name << " variant " << variant;
      });
    }
  }
}

// Column 0 of the luma and of the first chroma, after a source whose rows hold their own numbers is drawn into a clip.
TEST(Resamplers, OddRectanglesAreCompletedToWholeChromaGroups) {
  constexpr uint8_t o = Image::kBlank;
  // In the first case rows 1 to 4 are asked for: row 5 is added as a copy of row 4, and the chroma
  // of rows 0 and 1 is written although luma row 0 stays blank. A rectangle can also move: turned
  // left, a clip of columns 1 and 2 fills rows 5 and 6 in grey but rows 4 and 5 in planar 4:2:0.
  const struct {
    Method method;
    ImageFormat format;
    ImageRotation rotation;
    RectInt32 clip;
    Bytes luma, chroma;
  } cases[] = {
      {kNearest, kFormatYuv420Planar, kImageRotationNone, {0, 1, 8, 5}, {o, 1, 2, 3, 4, 4, o, o}, {0, 1, 2, o}},
      {kNearest, kFormatYuv420Semiplanar, kImageRotationNone, {0, 1, 8, 5}, {o, 1, 2, 3, 4, 4, o, o}, {0, 1, 1, o}},
      {kArea, kFormatYuv420Planar, kImageRotationHalf, {0, 0, 8, 3}, {o, o, o, o, 2, 2, 1, 0}, {o, o, 1, 0}},
      {kArea, kFormatYuv420Planar, kImageRotationRight, {3, 0, 6, 8}, {o, o, 7, 7, 7, 7, o, o}, {o, 3, 3, o}},
      {kArea, kFormatYuv420Planar, kImageRotationLeft, {1, 0, 3, 8}, {o, o, o, o, 0, 0, o, o}, {o, o, 0, o}},
      {kArea,
       kFormatYuv422Planar,
       kImageRotationLeft,
       {0, 0, 3, 8},
       {o, o, o, o, o, 0, 0, 0},
       {o, o, o, o, o, 1, 1, 1}},
      {kArea, kFormatYuv422Yuyv, kImageRotationNone, {1, 2, 3, 3}, {o, o, 2, o, o, o, o, o}, {o, o, 2, o, o, o, o, o}},
      {kArea, kFormatUint8, kImageRotationRight, {1, 0, 4, 8}, {o, 7, 7, 7, o, o, o, o}, {}},
      {kArea, kFormatUint8, kImageRotationLeft, {1, 0, 3, 8}, {o, o, o, o, o, 0, 0, o}, {}},
  };
  for (const auto& test : cases) {
    Image source(8, 8, test.format), result(8, 8, test.format);
    source.fill([](int, int y, int) { return y; });
    ASSERT_EQ(draw(result, source, {.method = test.method, .rotation = test.rotation, .clip = test.clip}), kOk);
    Bytes luma, chroma;
    for (int y = 0; y < 8; ++y) luma.push_back(valueAt(result, 0, y, 0));
    // Finds a pixel row that shows the chroma row: four rows step by 2, eight by 1. Grey has an
    // empty list, so it is not asked for chroma.
    for (size_t y = 0; y < test.chroma.size(); ++y) chroma.push_back(valueAt(result, 0, y * 8 / test.chroma.size(), 1));
    EXPECT_EQ(luma, test.luma) << "case " << &test - cases;
    EXPECT_EQ(chroma, test.chroma) << "case " << &test - cases;
  }
}

// At scale one each pixel keeps its value; only a run that passes the far edge of an odd frame repeats its last.
TEST(Reducer, AnOddDestinationRepeatsOnlyOnItsSpareLine) {
  // In the frame of nine columns, column 8 has no partner and takes the chroma of columns 6 and 7.
  // When the clip ends at 5, the run does not reach the edge and column 4 keeps its own.
  const struct {
    int32_t width, height;
    ImageRotation rotation;
    RectInt32 clip;
    int32_t lastChroma;  // The last frame column with chroma of its own.
  } cases[] = {
      {8, 5, kImageRotationNone, kEverything, 7},
      {8, 5, kImageRotationRight, kEverything, 7},
      {9, 5, kImageRotationNone, kEverything, 6},
      {9, 5, kImageRotationNone, {0, 0, 5, 5}, 4},
  };
  Random random;
  for (const ImageFormat format : {kFormatYvu420Semiplanar, kFormatYuv420Planar}) {
    for (const auto& test : cases) {
      const Image source(test.width, test.height, format, random);
      const bool turned = swapsAxes(test.rotation);
      Image result(turned ? test.height : test.width, turned ? test.width : test.height, format);
      ASSERT_EQ(draw(result, source, {.method = kArea, .rotation = test.rotation, .clip = test.clip}), kOk);
      // The turned result is 5 wide: its columns show frame rows 4, 4, 3, 2 and 1.
      forEachValue(result, [&](int column, int row, int channel) {
        // Turned, the frame's first row lands on the spare column and the first column copies the frame's last row.
        const int x = turned ? row : column, y = turned ? std::min(result.width - column, test.height - 1) : row;
        if (x >= test.clip.right) return;
        ASSERT_EQ(valueAt(result, column, row, channel),
                  valueAt(source, channel > 0 ? std::min(x, test.lastChroma) : x, y, channel))
            << kFormatTable[format].name << " case " << &test - cases << " at " << column << "," << row << ","
            << channel;
      });
    }
  }
}

TEST(Resamplers, AnEmptyClipDrawsNothing) {
  Image source(4, 4, kFormatUint8);
  source.fillWith(0);
  // One clip has no area, the other has its corners swapped. The alignment widens thin rectangles,
  // and adjustDrawRect makes a pixel even of {5, 5, 5, 5}, so an empty clip has to be recognised
  // before that.
  for (const RectInt32 clip : {RectInt32{2, 1, 2, 1}, RectInt32{3, 3, 1, 1}}) {
    for (int variant = 0; variant < 12; ++variant) {
      Image result(4, 4, kFormatUint8);
      const Drawing drawing{.method = Method(variant % 3),
                            .rotation = ImageRotation{variant / 3u},
                            .clip = clip,
                            .alignKind = kImageAlignTwoColumns};
      ASSERT_EQ(draw(result, source, drawing), kOk);
      EXPECT_EQ(pixelsOf(result), Bytes(16, Image::kBlank)) << clip.left << "," << clip.top << " variant " << variant;
    }
  }
}

TEST(Resamplers, StayInsideTheirImagesWhateverTheGeometry) {
  Random random;
  for (int round = 0; round < 6000; ++round) {
    const ImageFormat format = kFormats[round % std::size(kFormats)];
    const Image source(random.between(1, 14), random.between(1, 14), format, random, random.between(0, 2));
    Image result(random.between(1, 14), random.between(1, 14), format, random.between(0, 3));
    const auto method = Method(random.between(0, 2));
    // A few scales are close to 0, where one result pixel stands for hundreds of source pixels.
    // kArea stays at or under one, because the reducer refuses more.
    const auto scale = [&] {
      return random.chance(0.05) ? random.between(4, 100) : random.between(3000, method == kArea ? kQ15One : 200000);
    };
    const auto offset = [&] {
      return random.chance(0.02) ? random.between(INT32_MIN, INT32_MAX) : random.between(-99999, 99999);
    };
    // Braces evaluate from left to right, so the random numbers are drawn in a fixed order. The
    // clip may start outside the image or be inverted, and the valid sides may pass the source's;
    // the drawing must still return kOk.
    const Drawing drawing{method,
                          scale(),
                          scale(),
                          offset(),
                          offset(),
                          ImageRotation(random.between(0, 3)),
                          {random.between(-3, 6), random.between(-3, 6), random.between(0, 20), random.between(0, 20)},
                          ImageAlignKind(random.between(0, 5)),
                          random.between(0, 16),
                          random.between(0, 16)};
    ASSERT_EQ(draw(result, source, drawing), kOk) << round;
    ASSERT_TRUE(result.paddingIsUntouched()) << round;
  }
}

TEST(Resamplers, AnExactOddPitchLosesOnlyTheSpareColumn) {
  Image source(5, 2, kFormatYuv422Planar), result(5, 2, kFormatYuv422Planar);
  source.fill([](int x, int y, int) { return x + 10 * y; });
  // With five bytes a row there is no room for the sixth pixel that would complete the last chroma
  // pair. In the last row it would fall on byte 10, which must still be blank.
  result.pitch[0] = 5;
  ASSERT_EQ(draw(result, source, {kNearest}), kOk);
  EXPECT_EQ(Bytes(result.plane[0], result.plane[0] + 11), (Bytes{0, 1, 2, 3, 4, 10, 11, 12, 13, 14, Image::kBlank}));
}

TEST(Resamplers, DitherOneRunningSequenceIntoRgb565) {
  Random random;
  const Image source(40, 1, kFormatRgb888, random);
  for (const Method method : {kNearest, kBilinear, kArea}) {
    Image result(40, 1, kFormatRgb565);
    // The second half of the row goes on from the state that the first half left, so both together
    // use one sequence of 40 numbers.
    uint32_t state = 0xDEADBEEF, expectedState = state;
    for (const int left : {0, 20}) {
      ASSERT_EQ(draw(result, source,
                     {.method = method, .clip = {left, 0, left + 20, 1}, .dither = 200, .ditherState = &state}),
                kOk);
    }
    for (int x = 0; x < 40; ++x, expectedState = expectedState * 69069 + 1) {
      // The state's top byte is the noise: 0xDE at a dither of 200 gives 222 * 200 / 8192, about
      // 5.4, less than the 8 between two levels of red or blue. Green's levels are 4 apart, so it
      // gets half. Only the bilinear routine rounds.
      const double noise = (expectedState >> 24) * 200 / 8192.0, rounding = method == kBilinear ? 0.5 : 0;
      const auto level = [&](int channel, double added) {
        return std::min<int>(valueAt(source, x, 0, channel) + added + rounding, 255);
      };
      ASSERT_EQ(loadUnaligned<uint16_t>(&result.at(2 * x, 0)),
                colour::packRgb565({level(0, noise), level(1, noise / 2), level(2, noise)}));
    }
    EXPECT_EQ(state, expectedState);
  }
}

TEST(Resamplers, DecimationSpreadsTheFrame) {
  Image source(2, 1, kFormatRgb565);
  // Both bytes of a pixel are equal, so reading one of them tells which source pixel was drawn
  // there.
  source.fill([](int x, int, int) { return 1 + x / 2; });
  uint32_t sums[6];
  const auto row = [&](kvr_sqc_DecimatingRoutine* routine, int32_t one, ImageRotation rotation, uint32_t mode) {
    const Image result(5, 1, kFormatRgb565);
    EXPECT_EQ(routine({&result, &source, {0, 0, 2, 1}, {one, 0, 2}, {one, 0, 1}, rotation, 0, nullptr, 0, sums},
                      {5, 1, mode, 2, 1}),
              kOk);
    return Bytes{result.at(0, 0), result.at(2, 0), result.at(4, 0), result.at(6, 0), result.at(8, 0)};
  };
  constexpr uint8_t o = Image::kBlank;
  // Mode 0 keeps the two pixels side by side. The other modes set them two columns apart and leave
  // the columns between untouched; under the half turn, source pixel 0 lands in column 3 with mode
  // 1 and in column 4 with mode 2.
  EXPECT_EQ(row(kvr_sqc_ImageSizeExpander_expandRgb565_sub, kQ15One, kImageRotationNone, 0), (Bytes{1, 2, o, o, o}));
  EXPECT_EQ(row(kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear_sub, kQ15One, kImageRotationNone, 2),
            (Bytes{o, 1, o, 2, o}));
  EXPECT_EQ(row(kvr_sqc_ImageSizeReducer_reduceRgb565_sub, kQ12One, kImageRotationHalf, 1), (Bytes{o, 2, o, 1, o}));
  EXPECT_EQ(row(kvr_sqc_ImageSizeReducer_reduceRgb565_sub, kQ12One, kImageRotationHalf, 2), (Bytes{o, o, 2, o, 1}));
}

TEST(Resamplers, ThinRectanglesAreWidenedAlongTheDestinationsAxes) {
  // Sends one rectangle through both resamplers, which must widen it alike.
  const auto widened = [](RectInt32 rect, ImageRotation rotation, ImageAlignKind kind) {
    const Image destination(8, 6, kFormatUint8);
    RectInt32 reducers = rect;
    kvr_sqc_ImageSizeReducer_adjustDrawRect(&reducers, &destination, rotation, kind);
    kvr_sqc_ImageSizeExpander_adjustDrawRect(&rect, 8, 6, rotation, kind);
    EXPECT_EQ(reducers, rect);
    return rect;
  };
  EXPECT_EQ(widened({5, 5, 5, 5}, kImageRotationNone, kImageAlignNone), (RectInt32{5, 5, 6, 6}));
  EXPECT_EQ(widened({2, 2, 3, 3}, kImageRotationNone, kImageAlignTwoColumns), (RectInt32{2, 2, 4, 3}));
  // After a quarter turn the destination's columns run along the rectangle's height, so the bottom
  // edge moves instead of the right one. In the next case the turned frame is six across and the
  // right edge already stands at 6.
  EXPECT_EQ(widened({2, 2, 3, 3}, kImageRotationLeft, kImageAlignTwoColumnsAlternate), (RectInt32{2, 2, 3, 4}));
  EXPECT_EQ(widened({5, 2, 6, 3}, kImageRotationRight, kImageAlignTwoRows), (RectInt32{5, 2, 6, 3}));
}

TEST(Expander, SourcePositionsStopAtTheSourcesEdge) {
  uint32_t position;
  // The position is the distance divided by the scale: 3 / 2 is 1.5, or 49152 in Q15. A distance
  // before the source gives 0, since the position is unsigned, and a scale of 0 is refused.
  EXPECT_EQ(kvr_sqc_ImageSizeExpander_calcSrcXBeg(&position, 3 * kQ15One, 2 * kQ15One), kOk);
  EXPECT_EQ(position, 3u * kQ15Half);
  EXPECT_EQ(kvr_sqc_ImageSizeExpander_calcSrcYBeg(&position, -kQ15Half, 2 * kQ15One), kOk);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(kvr_sqc_ImageSizeExpander_calcSrcXBeg(&position, kQ15One, 0), kErrorArgument);
}

TEST(Resamplers, RefuseWithoutWriting) {
  Random random;
  const Image rgba(4, 4, kFormatRgba8888, random), rgb(4, 4, kFormatRgb888, random);
  Image sameOrder(4, 4, kFormatRgba8888), otherOrder(4, 4, kFormatBgra8888), grey(4, 4, kFormatUint8),
      words(4, 4, kFormatRgb565);
  for (const Method method : {kNearest, kBilinear, kArea}) {
    EXPECT_EQ(draw(sameOrder, rgba, {method, 0}), kErrorArgument);
    EXPECT_EQ(draw(sameOrder, rgba, {.method = method, .rotation = ImageRotation{4}}), kErrorArgument);
    EXPECT_EQ(draw(otherOrder, rgba, {method}), kErrorArgument);
    EXPECT_EQ(draw(grey, rgba, {.method = method, .dither = 1}), kErrorArgument);
    EXPECT_EQ(draw(words, rgb, {.method = method, .dither = 1}), kErrorArgument);
    EXPECT_EQ(draw(grey, Image(4, 4, kFormatYuv444Planar), {method}), kErrorUnsupported);
  }
  EXPECT_EQ(draw(sameOrder, rgba, {kArea, kQ15One + 1}), kErrorArgument);
  // 4 x 4 pixels of 4 bytes, still blank after the refused drawings.
  EXPECT_EQ(pixelsOf(sameOrder), Bytes(64, Image::kBlank));

  Scoped<kvr_sqc_ImageSizeExpander> idle(nullptr);
  EXPECT_EQ(kvr_sqc_ImageSizeExpander_expand(&idle, &sameOrder, &rgba, &kEverything, kQ15One, 0, 0, 0), kErrorState);
}

TEST(Reducer, DrawsOnlyWhatItsLineHolds) {
  CodecTestEnv env;
  Scoped<kvr_sqc_ImageSizeReducer> reducer(&env);
  Image source(4, 4, kFormatUint8), result(4, 4, kFormatUint8);
  const auto reduce = [&](int32_t scale) {
    return kvr_sqc_ImageSizeReducer_reduce(&reducer, &result, &source, &kEverything, scale, 0, 0, 0);
  };
  ASSERT_EQ(kvr_sqc_ImageSizeReducer_init(&reducer, kFormatUint8, 3, kImageAlignNone), kOk);
  // Allocation fails from here on. The next init still succeeds, because the line for three
  // columns is already there.
  const FailingAllocation failure(0);
  EXPECT_EQ(kvr_sqc_ImageSizeReducer_init(&reducer, kFormatUint8, 3, kImageAlignNone), kOk);
  // Half of four columns is two, which the line of three holds; at scale one four are needed, and
  // the drawing is refused.
  EXPECT_EQ(reduce(kQ15Half), kOk);
  EXPECT_EQ(reduce(kQ15One), kErrorArgument);
  EXPECT_EQ(kvr_sqc_ImageSizeReducer_init(&reducer, kFormatUint8, 4, kImageAlignNone), kErrorMemory);
  // After the failed init not even two columns are drawn, so the shorter line no longer counts.
  EXPECT_EQ(reduce(kQ15Half), kErrorArgument);
}

}  // namespace
