/*
 * Compares the optimised brightness routines with plain formulas evaluated one pixel at a time:
 * halving, normalising, removing the local mean, shrinking a region and measuring the difference
 * under a motion. Expected images come from a lambda given to expectImage, which checks size and
 * content. Widths run across many remainders, and some calls get an executor while others get
 * null, so both ways of running must give the same bytes. The integer roundings in the formulas
 * are part of what is compared.
 */
#include "fixtures.h"
#include "panorama/motion/luma_difference.h"

namespace {

// The size is asserted first, and a mismatch leaves only this helper; the calling test goes on.
template <class Grey>
void expectImage(const kvr_swp_Image& image, int32_t width, int32_t height, Grey grey) {
  ASSERT_EQ(boundsOf(&image), (RectInt32{0, 0, width, height}));
  EXPECT_EQ(pixelsOf(image), pixelsOf(greyImage(width, height, grey))) << width << " by " << height;
}

TEST(Luma, HalvesLikeThePlainFilterAtEveryWidth) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  Scoped<kvr_swp_Image> half(&env);
  for (int32_t width = 4; width < 56; ++width) {
    const TestImage in(width, 66, kFormatUint8, random, width % 3);
    ASSERT_EQ(kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(&half, &in, width % 5 ? nullptr : &executor), kOk);
    // A 4 by 4 block starts at (2x, 2y), so an even width w gives (w - 2) / 2 columns and the last
    // block ends at column w - 1. Odd columns use the mirror image of the pattern for even ones.
    // Both have weights that sum to 8, which keeps a flat area at its grey.
    expectImage(half, (width - 2) / 2, 32, [&](int32_t x, int32_t y) {
      const auto p = [&](int32_t row, int32_t column) { return in.at(2 * x + column, 2 * y + row); };
      return x % 2 ? (p(0, 1) + p(1, 0) + p(2, 3) + p(3, 2) + 2 * (p(1, 2) + p(2, 1))) / 8
                   : (p(0, 2) + p(1, 3) + p(2, 0) + p(3, 1) + 2 * (p(1, 1) + p(2, 2))) / 8;
    });
  }
  const TestImage thin(1, 40, kFormatUint8);
  EXPECT_EQ(kvr_swp_ImageUint8_shrink2ForMvecDetect(&half, &thin), kErrorArgument);
}

TEST(Luma, NormalisesLikeThePlainFormula) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  Scoped<kvr_swp_Image> out(&env);
  // Spreads two deviations either side of the mean over 128 steps. With mean 100 and deviation 50
  // the factor is 32768 / 100 = 327, and grey 150 becomes (50 * 128 * 327 >> 15) + 128 = 63 + 128
  // = 191. The shift rounds down, so grey 50 gives 64 and not 65.
  const auto formula = [](int64_t grey, int64_t mean, int64_t deviation) {
    return std::clamp<int64_t>(((grey - mean) * 128 * (32768 / (2 * deviation)) >> 15) + 128, 0, 255);
  };
  const TestImage ramp = greyImage(259, 3, [](int32_t x, int32_t) { return x; });
  for (int32_t mean : {1, 100, 255, 400}) {
    // At 20000 the factor 32768 / 40000 truncates to 0 and the whole image becomes 128.
    for (int32_t deviation : {1, 2, 3, 50, 20000}) {
      ASSERT_EQ(kvr_swp_MotionEstimatorUtil_normalizeImage(&out, &ramp, &mean, &deviation, 0, nullptr), kOk);
      // The ramp is wider than 256, so its last three pixels wrap to 0, 1 and 2.
      expectImage(out, 259, 3, [&](int32_t x, int32_t) { return formula(x % 256, mean, deviation); });
    }
  }
  // The last rows are summed in several parts, each bright enough to fill its sums.
  std::vector<TestImage> images;
  for (const int32_t height : {1, 2, 37}) images.emplace_back(53, height, kFormatUint8, random, 2);
  images.push_back(greyImage(2 * 2048 + 37, 2, [](int32_t x, int32_t y) { return 255 - (3 * x + y) % 64; }));
  for (const TestImage& in : images) {
    const int64_t pixels = int64_t{in.width} * in.height;
    int64_t sum = 0, squares = 0;
    for (const int32_t grey : pixelsOf(in)) sum += grey, squares += grey * grey;
    // Unlike the values given to the ramp above, these zeros are replaced by the measured mean and
    // deviation.
    int32_t mean = 0, deviation = 0;
    ASSERT_EQ(kvr_swp_MotionEstimatorUtil_normalizeImage(&out, &in, &mean, &deviation, 16, &executor), kOk);
    EXPECT_EQ(mean, sum / pixels);
    // The truncated mean enters the deviation, and the difference shows: greys 100 and 103 in
    // equal number have mean 101 and 10304 - 10201 = 103, so the deviation is 10, not 1.5.
    EXPECT_EQ(deviation, static_cast<int32_t>(std::sqrt(squares / pixels - mean * mean)));
    ASSERT_EQ(kvr_swp_ImageUint8_normForMvecDetect(&out, &in), kOk);
    expectImage(out, in.width, in.height, [&](int32_t x, int32_t y) { return formula(in.at(x, y), mean, deviation); });
  }
  // Greys 100 and 102 have mean 101 and deviation 1, but the argument 16 acts as a floor for the
  // deviation. The factor is then 32768 / 32 = 1024 and one grey step becomes 128 * 1024 >> 15 =
  // 4, hence 124 and 132.
  TestImage faint = greyImage(20, 4, [](int32_t x, int32_t) { return 100 + x % 2 * 2; });
  ASSERT_EQ(kvr_swp_MotionEstimatorUtil_normalizeImage(&faint, &faint, nullptr, nullptr, 16, nullptr), kOk);
  expectImage(faint, 20, 4, [](int32_t x, int32_t) { return x % 2 ? 132 : 124; });
}

TEST(Luma, TakesOutTheLocalMeanInPlace) {
  TestEnv env;
  TestImage image = greyImage(12, 12, [](int32_t x, int32_t y) { return x == 8 && y == 8 ? 250 : 50; });
  image.env = &env;
  ASSERT_EQ(kvr_swp_ImageUint8_calcLocalY(&image, &image), kOk);
  EXPECT_EQ(image.at(0, 0), 128);
  // A full neighbourhood divides by multiplying with 65536 / 25 = 2621, which falls a little
  // short: 1250 * 2621 >> 16 is 49, so flat grey 50 comes out as 129. At the corner the sum is
  // divided exactly and gives 128.
  EXPECT_EQ(image.at(3, 3), 129);
  // The mean is 57 here, and 250 - 57 + 128 = 321 saturates.
  EXPECT_EQ(image.at(8, 8), 255);
  EXPECT_EQ(image.at(9, 9), 128 + 50 - 57);
  // The border cuts this neighbourhood to 4 by 4: (15 * 50 + 250) / 16 = 62.
  EXPECT_EQ(image.at(10, 10), 128 + 50 - 62);
}

// Against the mean of each neighbourhood summed pixel by pixel, at sizes below, at and above the neighbourhood's.
TEST(Luma, TakesOutTheLocalMeanOfEveryNeighbourhood) {
  TestEnv env;
  Random random;
  for (const PointInt32 size : {PointInt32{1, 1}, {2, 7}, {5, 5}, {6, 3}, {17, 9}, {78, 58}}) {
    const int32_t width = size.x, height = size.y;
    // In place, each mean must still come from the original greys; a neighbour overwritten too
    // early would shift it.
    for (const bool inPlace : {false, true}) {
      TestImage in(width, height, kFormatUint8, random, width % 3);
      in.env = &env;
      TestImage out(width, height, kFormatUint8, width % 2);
      TestImage image(width, height, kFormatUint8, width % 3);
      image.fill([&](int32_t x, int32_t y, int) { return in.at(x, y); });
      image.env = out.env = &env;
      ASSERT_EQ(inPlace ? kvr_swp_ImageUint8_calcLocalY(&image, &image) : kvr_swp_ImageUint8_calcLocalY(&out, &in),
                kOk);
      expectImage(inPlace ? image : out, width, height, [&](int32_t x, int32_t y) {
        int32_t sum = 0, area = 0;
        for (int32_t v = std::max(y - 2, 0); v <= std::min(y + 2, height - 1); ++v) {
          for (int32_t u = std::max(x - 2, 0); u <= std::min(x + 2, width - 1); ++u) sum += in.at(u, v), ++area;
        }
        const int32_t mean = area == 25 ? sum * (65536 / 25) >> 16 : sum / area;
        return std::clamp(in.at(x, y) - mean + 128, 0, 255);
      });
    }
  }
}

TEST(Luma, SamplesPointsAndStaysInsideTheSource) {
  Random random;
  TestImage out(13, 9, kFormatUint8);
  const RectInt32 region = {3, 2, 20, 10};
  // The factor is Q15, so 49152 means a step of 1.5 pixels.
  const auto sample = [&](const TestImage& in) {
    return kvr_swp_MotionEstimatorUtil_shrinkImage(&out, &in, &region, 49152, nullptr);
  };
  // Nine output rows reach past the region: row 8 would read 2 + 12 = 14 and is held at the last
  // source row, 9. Columns are held at 19 in the same way.
  const auto rowFor = [](int32_t y) { return std::min(2 + y * 3 / 2, 9); };
  for (const auto& [format, bytes] : {std::pair{kFormatYvu420Semiplanar, 1}, {kFormatYuv444Yuv, 3}}) {
    const TestImage in(20, 10, format, random);
    ASSERT_EQ(sample(in), kOk);
    expectImage(out, 13, 9, [&, size = bytes](int32_t x, int32_t y) {
      return in.at(std::min(3 + x * 3 / 2, 19) * size, rowFor(y));
    });
  }
  const TestImage uyvy(20, 10, kFormatYuv422Uyvy, random);
  ASSERT_EQ(sample(uyvy), kOk);
  // Luma sits in the odd bytes of UYVY, so byte b belongs to column (b - 1) / 2. The columns
  // differ from those of the other formats: the first four are 2, 3, 4 and 5, where the others
  // read 3, 4, 6 and 7.
  const int32_t lumaBytes[] = {5, 7, 9, 11, 17, 19, 21, 23, 29, 31, 33, 37, 37};
  expectImage(out, 13, 9, [&](int32_t x, int32_t y) { return uyvy.at(lumaBytes[x], rowFor(y)); });
  EXPECT_EQ(sample(TestImage(20, 10, kFormatRgb888)), kErrorUnsupported);
  // The region starts at column 3, just past an image three pixels wide.
  EXPECT_EQ(sample(TestImage(3, 10, kFormatUint8)), kErrorArgument);
}

TEST(Luma, ReducesByWholeFactorsInBands) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  const TestImage in(60, 110, kFormatYuv420Planar, random, 1);
  const RectInt32 region = {5, 3, 60, 110}, outside = {5, 3, 61, 110};
  TestImage out(11, 21, kFormatUint8);
  for (const int32_t n : {2, 3, 4, 5}) {
    ASSERT_EQ(kvr_swp_MotionEstimatorUtil_shrinkImage(&out, &in, &region, n << 15, &executor), kOk);
    expectImage(out, 11, 21, [&](int32_t x, int32_t y) {
      const auto p = [&](int32_t i, int32_t j) { return in.at(5 + n * x + i, 3 + n * y + j); };
      // Each factor has its own sampling. Factor 2 averages four pixels in the first eight columns
      // and two diagonal ones in the remaining three.
      if (n == 2) return x < 8 ? (p(0, 0) + p(1, 0) + p(0, 1) + p(1, 1)) / 4 : (p(0, 0) + p(1, 1)) / 2;
      // Factors 3 and 4 both read the four pixels at offsets 0 and 2 and skip the rest.
      if (n < 5) return (p(0, 0) + p(2, 0) + p(0, 2) + p(2, 2)) / 4;
      int32_t sum = 0;
      for (int32_t i = 0; i < 25; ++i) sum += p(i % 5, i / 5);
      // The division by 25 is a Q22 multiplication that rounds down: a flat 100 gives 2500 *
      // 167772 >> 22 = 99.
      return sum * (4194304 / 25) >> 22;
    });
  }
  // Eleven columns at factor 6 need 66 source pixels, and the region has 55.
  EXPECT_EQ(kvr_swp_MotionEstimatorUtil_shrinkImage(&out, &in, &region, 6 << 15, &executor), kErrorArgument);
  EXPECT_EQ(kvr_swp_MotionEstimatorUtil_shrinkImage(&out, &in, &outside, 2 << 15, nullptr), kErrorArgument);
  EXPECT_EQ(kvr_swp_MotionEstimatorUtil_shrinkImage(&out, &in, &region, 0, nullptr), kErrorArgument);
}

TEST(Luma, DifferenceIsLeastAtTheTrueMotionAndDoesNotOverflow) {
  TestEnv env;
  for (const auto weights : {motion::SampleWeights::k8Bits, motion::SampleWeights::k15Bits}) {
    const auto compare = [&](const TestImage& base, const TestImage& current, const kvr_swp_Mvec8Real& m) {
      motion::LumaDifference difference = {};
      EXPECT_EQ(motion::measureLumaDifference(&difference, &base, &current, &m, 3, weights, &env), kOk);
      return difference;
    };
    const TestImage base = wavyImage(75, 59), waves = wavyImage(75, 59, 2.25, -1.5);
    const TestImage brighter = greyImage(75, 59, [&](int32_t x, int32_t y) { return waves.at(x, y) + 30; });
    const auto right = compare(base, brighter, shiftBy(2.25, -1.5));
    EXPECT_EQ(right.pixels, 72 * 54);
    // A uniform offset of 30 would add 900 to each pixel's square, so the limit of 4 holds only if
    // the difference in mean brightness is taken out.
    EXPECT_LT(right.squares / right.pixels, 4);
    EXPECT_GT(compare(base, brighter, shiftBy(2, -1)).squares, 20 * right.squares);
    // With no overlap the call still succeeds and reports zero pixels.
    EXPECT_EQ(compare(base, brighter, shiftBy(1e9, 0)).pixels, 0);

    const TestImage stripes = greyImage(259, 259, [](int32_t x, int32_t) { return x % 2 * 255; });
    // Shifting stripes of period 2 by one pixel gives +255 and -255 equally often, so no mean is
    // removed. The total, 4261478400, is above INT32_MAX.
    EXPECT_EQ(compare(stripes, stripes, shiftBy(1, 0)).squares, int64_t{256} * 256 * 255 * 255);
  }
}

}  // namespace
