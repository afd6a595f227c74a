/*
 * Runs the key point detector and the feature descriptor over small painted images whose right
 * answers follow from the formula that painted them. A grey formula becomes a byte image, the
 * fixture feeds it to the detector or to a descriptor builder, and each test compares what comes
 * back with the formula. The fixture's detector lasts for a whole test and is initialised again
 * for each image, so settings made on it beforehand count. The remaining tests check
 * normalisation, lookup tables and integral images directly.
 */
#include <cmath>
#include <set>

#include "panorama/motion/descriptor/blob_detector.h"
#include "panorama/motion/descriptor/descriptor_tables.h"
#include "panorama/motion/descriptor/feat_descriptor.h"
#include "panorama/motion/descriptor/float_image.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

// The formula may return any real number: it is rounded first and clamped after, so 300 is painted
// as 255 and -5 as 0. Tests that need an undistorted slope or blob have to keep their formula
// within 0 to 255.
TestImage paint(int32_t width, int32_t height, auto greyAt) {
  return greyImage(width, height, [&](int32_t x, int32_t y) { return clampToByte(roundToInt32(greyAt(x, y))); });
}

// The peak is 1, not a unit sum, so a factor in front is the contrast in grey levels. At one sigma
// from the centre exp(-0.5), about 0.61 of it, is left.
double bump(double dx, double dy, double sigma) { return std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)); }

double distanceTo(const KeyPoint& point, double x, double y) {
  return std::hypot(point.x / 32768.0 - x, point.y / 32768.0 - y);
}

class Features : public testing::Test {
 protected:
  // The points are copied out because the scoped list ends with the call. Failures are recorded
  // with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  std::vector<KeyPoint> detect(const kvr_swp_Image& image, decltype(&kvr_swp_BlobDetector_getKeyPoints) method =
                                                               kvr_swp_BlobDetector_getKeyPointList) {
    Scoped<kvr_swp_List<KeyPoint>> list(&env);
    EXPECT_EQ(kvr_swp_BlobDetector_init(&detector, &image), kOk);
    EXPECT_EQ(method(&detector, &list), kOk);
    return {list.begin(), list.end()};
  }

  kvr_swp_FeatVector describe(const kvr_swp_Image& image, int32_t x, int32_t y, int32_t size = 6 << 10) {
    Scoped<kvr_swp_FeatDescriptor> builder(&env);
    kvr_swp_FeatVector feature{};
    kvr_swp_FeatDescriptor_init(&builder, &image);
    // Before an image is set the builder must refuse to describe anything.
    EXPECT_EQ(kvr_swp_FeatDescriptor_getFeat6(&builder, &feature, 0, 0, size), kErrorState);
    builder.useGradient = true;
    EXPECT_EQ(kvr_swp_FeatDescriptor_setImage(&builder, &image), kOk);
    EXPECT_EQ(kvr_swp_FeatDescriptor_getFeat6(&builder, &feature, x * kQ15One, y * kQ15One, size), kOk);
    kvr_swp_FeatVector_normalize(&feature);
    return feature;
  }

  TestEnv env;
  // Takes the address of env, so it has to be declared after it: members are built in this order
  // and destroyed in reverse.
  Scoped<kvr_swp_BlobDetector> detector{&env};
  Random random;
};

TEST_F(Features, BlurIsAGaussianThatRepeatsTheEdges) {
  // A radius of 0 leaves one pixel in the window, so the smallest sigma must return the source.
  // The widest window spans 21 pixels and overhangs a row of 9 at both ends.
  for (const auto& [sigma, radius] : {std::pair(0.1f, 0), {1.8f, 6}, {3.090016f, 10}}) {
    const TestImage source(9, 23, kFormatUint8, random);
    Scoped<kvr_swp_Image> image(&env);
    ASSERT_EQ(motion::convertToFloats(&image, &source), kOk);
    // Source and destination are the same image, so the blur must also work in place.
    ASSERT_EQ(kvr_swp_BlobDetector_gaussianBlur(&detector, &image, &image, sigma), kOk);
    for (int32_t at = 0; at < 9 * 23; ++at) {
      double sum = 0, weights = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          sum += bump(dx, dy, sigma) * source.at(std::clamp(at % 9 + dx, 0, 8), std::clamp(at / 9 + dy, 0, 22));
          weights += bump(dx, dy, sigma);
        }
      }
      ASSERT_NEAR(rowOf<float>(&image, at / 9)[at % 9], sum / weights, 2e-4) << sigma;
    }
  }
}

TEST_F(Features, BlobsAreLocatedAndSized) {
  double worst = 0;
  int32_t lastScale = 0;
  for (double sigma = 1.5; sigma <= 2.5; sigma += 0.125) {
    // The grey stays between 18 and 238 for either sign of contrast, so no blob loses its top to
    // clamping.
    const double cx = random.uniform(20, 21), cy = random.uniform(17, 18), contrast = random.chance(0.5) ? 110 : -110;
    const auto points =
        detect(paint(41, 37, [&](int x, int y) { return 128 + contrast * bump(x - cx, y - cy, sigma); }));
    ASSERT_EQ(points.size(), 1u) << sigma;
    worst = std::max(worst, distanceTo(points[0], cx, cy));
    EXPECT_GT(points[0].scale, lastScale);
    lastScale = points[0].scale;
  }
  EXPECT_LT(worst, 0.1);
}

TEST_F(Features, TheStrongestBlobsComeFirst) {
  // A row of blobs 20 pixels apart, of rising contrast.
  const TestImage image =
      paint(160, 30, [](int x, int y) { return (30 + x / 20 * 10) * bump(x % 20 - 10, y - 15, 2); });
  // Eight blobs are painted, with contrasts of 30 to 100. The three that may stay are the last
  // ones, centred at x = 150, 130 and 110.
  detector.maxKeypoints = 3;
  const auto points = detect(image);
  ASSERT_EQ(points.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_LT(distanceTo(points[i], 150 - 20 * i, 15), 0.1);
}

TEST_F(Features, TheCornerMeasurePeaksWhereGradientsFanOut) {
  // A straight edge at x = 600, and two spots, of which the brighter is the second.
  const TestImage image = paint(641, 41, [](int x, int y) {
    return 250 * (x > 600) + 200 * bump(x - 50, y - 21, 3) + 250 * bump(x - 300, y - 19, 3);
  });
  const auto points = detect(image, kvr_swp_BlobDetector_getKeyPoints);
  ASSERT_FALSE(points.empty());
  // A point found anywhere along the straight edge would be hundreds of pixels from both spots and
  // fail here.
  for (const KeyPoint& point : points) EXPECT_LT(std::min(distanceTo(point, 50, 21), distanceTo(point, 300, 19)), 3);
  EXPECT_LT(distanceTo(points.front(), 300, 19), 3);
  EXPECT_LT(distanceTo(points.back(), 50, 21), 3);
}

TEST_F(Features, FlatAndTinyImagesHaveNoKeyPoints) {
  for (const auto method : {kvr_swp_BlobDetector_getKeyPointList, kvr_swp_BlobDetector_getKeyPoints}) {
    EXPECT_TRUE(detect(paint(33, 31, [](int, int) { return 255; }), method).empty());
    for (int32_t side = 1; side <= 8; ++side) {
      EXPECT_TRUE(detect(TestImage(side, 21, kFormatUint8, random), method).empty());
      EXPECT_TRUE(detect(TestImage(21, side, kFormatUint8, random), method).empty());
    }
  }
}

TEST_F(Features, OrientationFollowsTheGradientHalfABinAhead) {
  // Steps of 23 do not divide 360, so the directions fall at varying places within the bins.
  for (int degrees = 0; degrees < 360; degrees += 23) {
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const auto feature =
        describe(paint(41, 41, [&](int x, int y) { return 128 + 4 * (c * (x - 20) + s * (y - 20)); }), 20, 20);
    // The remainder brings the difference into -180 to 180, so that an angle that wrapped past 360
    // is still compared the short way round.
    EXPECT_NEAR(std::remainder(feature.orientation - degrees, 360), 7, 2) << degrees;
  }
}

TEST_F(Features, ADescriptorSurvivesTurningAndDimming) {
  const auto view = [](double turn, double gain) {
    return paint(81, 81, [=](int x, int y) {
      // The picture is turned about pixel (40, 40), the point that is described, so its
      // surroundings turn while it stays put.
      const double u = std::cos(turn) * (x - 40) + std::sin(turn) * (y - 40);
      const double v = std::cos(turn) * (y - 40) - std::sin(turn) * (x - 40);
      return gain * (100 + 120 * bump(u - 7, v, 5) - 80 * bump(u + 4, v - 10, 4) + 90 * bump(u + 9, v + 11, 3));
    });
  };
  const kvr_swp_FeatVector original = describe(view(0, 1), 40, 40);
  const auto differenceFrom = [&](const kvr_swp_FeatVector& other) {
    int32_t sum = 0;
    for (int i = 0; i < motion::kFeatValueCount; ++i) sum += std::abs(original.value[i] - other.value[i]);
    return sum;
  };
  // The yardstick is the difference to another point of the same picture. A bare limit would
  // depend on how the values are scaled.
  const int32_t elsewhere = differenceFrom(describe(view(0, 1), 33, 46));
  for (const double turn : {0.3, 2.0, 4.0}) EXPECT_LT(differenceFrom(describe(view(turn, 0.6), 40, 40)), elsewhere / 4);
}

TEST_F(Features, AnyKeyPointCanBeDescribed) {
  const TestImage image(40, 40, kFormatUint8, random);
  for (const int32_t size : {-5, 0, 800, 6000, INT32_MAX}) {
    // 65535 is the largest whole pixel that describe can convert: 65535 * 32768 is 2147450880,
    // while 65536 * 32768 no longer fits an int32_t.
    for (const int32_t at : {-50, 0, 20, 39, 65535}) {
      const int32_t orientation = describe(image, at, at, size).orientation;
      EXPECT_TRUE(orientation >= 0 && orientation < 360);
    }
  }
}

TEST_F(Features, AnglesAtTheEndsOfATurnWrap) {
  const TestImage image(40, 40, kFormatUint8);
  Scoped<kvr_swp_FeatDescriptor> builder(&env);
  kvr_swp_FeatDescriptor_init(&builder, &image);
  ASSERT_EQ(kvr_swp_FeatDescriptor_calSumEdgImageO(&builder, &image), kOk);
  // Treats the gradients as one run of 1600, which holds as long as the rows have no padding
  // between them.
  const auto gradients = std::span(rowOf<motion::Gradient>(&builder.gradient, 0), 40 * 40);
  // The angle is slightly more than a full turn, 6.2831853, so a bin computed from it must wrap to
  // the first instead of landing behind the last.
  std::ranges::fill(gradients, motion::Gradient{10, 6.283186f});
  kvr_swp_FeatVector feature;
  kvr_swp_FeatDescriptor_getFeat6(&builder, &feature, 20 * kQ15One, 20 * kQ15One, 6000);
  ASSERT_EQ(feature.orientation, 7);

  // In the last cell, and a hair past the orientation.
  gradients[8 * 40 + 9] = {1e6, std::nextafter(static_cast<float>(7 * kPi / 180), 1.0f)};
  kvr_swp_FeatDescriptor_getFeat6(&builder, &feature, 20 * kQ15One, 20 * kQ15One, 6000);
  // The first bin of the last cell has to receive the strong gradient.
  EXPECT_GT(feature.value[motion::kFeatValueCount - motion::kBinsPerCell], 1e6);
}

TEST(FeatVector, NormalisesClipsAndSigns) {
  kvr_swp_FeatVector feature{};
  kvr_swp_FeatVector_normalize(&feature);
  // With all values equal each bit of the signature is set, so ties count as ones.
  EXPECT_EQ(std::ranges::count(feature.signature, UINT32_MAX), motion::kSignatureWords);
  // Squares of such values overflow 32 bits, and so does their sum.
  feature.value.fill(INT32_MAX);
  kvr_swp_FeatVector_normalize(&feature);
  EXPECT_EQ(std::ranges::count(feature.value, 22), motion::kFeatValueCount);

  feature.value = {};
  feature.value[124] = 300;
  feature.value[106] = 1000;
  kvr_swp_FeatVector_normalize(&feature);
  // 300 and 1000 end up equal, so both were cut to one ceiling and then scaled up again; two
  // values of 180 have a length of about 254.6.
  EXPECT_EQ(feature.value[124], 180);
  EXPECT_EQ(feature.value[106], 180);
  EXPECT_EQ(feature.signature[0] >> 24, 0b01111111u);
  EXPECT_EQ(feature.signature[1] >> 28, 0b1010u);
}

TEST(DescriptorTables, AreWellFormed) {
  std::set<std::pair<int, int>> pairs;
  for (const auto [a, b] : motion::kSignaturePairs) {
    // With the larger index first a pair cannot occur in both orders, so the set below catches
    // each repetition.
    EXPECT_TRUE(a > b && a < motion::kFeatValueCount);
    for (const int unused : {1, 3, 5, 6, 7}) EXPECT_TRUE(a != unused && b != unused);
    pairs.emplace(a, b);
  }
  EXPECT_EQ(pairs.size(), 1024u);

  // Row 5 and column 15 are measured from the grid's middle at 7.5 and divided by 8: 15 - 7.5 =
  // 7.5 across and 5 - 7.5 = -2.5 down.
  const auto [x, y, weight, binBase] = motion::kSamplePositions[5][15];
  EXPECT_EQ(std::tuple(x, y, weight, binBase), std::tuple(7.5f / 8, -2.5f / 8, 96, 56));
}

TEST_F(Features, IntegralImagesSumWhatLiesAboveAndToTheLeft) {
  Scoped<kvr_swp_Image> sums(&env);
  const TestImage ramp = paint(6, 5, [](int x, int y) { return 10 * x + y; });
  ASSERT_EQ(kvr_swp_FeatDescriptor_calcIntegralImage(&sums, &ramp), kOk);
  // An entry leaves out its own row and column: rows 0 and 1 of columns 0 to 2 give 2 * (0 + 10 +
  // 20) + 3 * 1 = 63. The table therefore has one row and one column more than the image.
  EXPECT_EQ(rowOf<uint32_t>(&sums, 2)[3], 63u);
  EXPECT_EQ(rowOf<uint32_t>(&sums, 5)[0], 0u);

  const struct {
    int slopeX, slopeY, direction;
    uint32_t strength;
  } cases[] = {{-1, 0, 0, 246}, {-8, -8, 3, 2784}, {0, -20, 6, 4920}, {1, 0, 12, 246}, {-8, 8, 21, 2784}};
  // Directions point towards falling brightness, 12 bins to half a turn. Strength is 246 per grey
  // level of slope, so 20 gives 4920, and the diagonal's length of 11.31 gives about 2784.
  for (const auto& edge : cases) {
    const TestImage image = paint(6, 5, [&](int x, int y) { return 128 + edge.slopeX * x + edge.slopeY * y; });
    ASSERT_EQ(kvr_swp_FeatDescriptor_calSumEdgImage(&sums, &image), kOk);
    for (int bin = 0; bin < motion::kOrientationBins; ++bin) {
      // Bins lie side by side within a column, hence 4 * bins + bin. The 3 rows and 4 columns
      // summed hold 12 pixels, those on the border included, with the same strength.
      EXPECT_EQ(rowOf<uint32_t>(&sums, 3)[4 * motion::kOrientationBins + bin],
                bin == edge.direction ? 12 * edge.strength : 0);
    }
  }
}

}  // namespace
