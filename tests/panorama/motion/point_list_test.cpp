/*
 * Follows a list of feature points from creation through tracking to the fits that turn tracked
 * positions into one motion. The fixture owns the list, the solver and the estimate, and fit
 * refers to all of them, so a test changes the points directly and then reads the outcome from
 * estimate, flags and the inlier marks. Tracked positions are Q15 and double as markers for lost
 * and excluded points. The estimate is input as well as output: it holds the prediction before a
 * fit.
 */
#include <numeric>

#include "fixtures.h"
#include "panorama/motion/frame_step.h"

using enum MotionEstimatorBlockKind;

namespace {

struct PointList : testing::Test {
  void fill(const std::vector<PointInt32>& positions, MotionEstimatorBlockKind kind) {
    std::vector<FeatPnt> items;
    for (const PointInt32 position : positions) items.push_back({.position = position, .strength = 40});
    const kvr_swp_FeatPntList features = {items.data(), static_cast<int32_t>(items.size())};
    ASSERT_EQ(kvr_swp_MotionEstimatorFPList_set(&list, &features, &base, kind), kOk);
  }

  // Fifty points, tracked to where the shift puts them.
  void fillShifted(PointInt32 shift) {
    std::vector<PointInt32> grid;
    for (int32_t i = 0; i < 50; ++i) grid.push_back({10 + i % 10 * 6, 10 + i / 10 * 9});
    fill(grid, kMatching);
    for (TrackedPoint& point : pointsOf(&list)) point.tracked = q15Of(point.base + shift);
    ASSERT_EQ(kvr_swp_MILsm_init(&pairSolver, MILsmType::kSimilarity, 2), kOk);
  }

  void track(const TestImage& image, const kvr_swp_Mvec8Real& prediction) {
    ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updatePos(&list, &image, &prediction, {3, 3}, nullptr), kOk);
  }

  double errorFrom(double dx, double dy) const { return worstError(estimate, 80, 60, shiftBy(dx, dy)); }

  // Declared before the list and the solver that are built on it, since members are constructed in
  // this order and destroyed in reverse.
  TestEnv env;
  TestImage base = wavyImage(80, 60);
  Scoped<kvr_swp_MotionEstimatorFPList> list{&env};
  Scoped<kvr_swp_MILsm> pairSolver{&env};
  uint32_t flags = 0;
  kvr_swp_Mvec8Real estimate = kIdentityMotion;
  // Holds addresses of the members above, so a test can reset estimate or flags between fits
  // without rebuilding it.
  MotionFit fit = {&flags, &estimate, &list, &pairSolver};
};

// Moves everything by ten pixels.
const PointMappingHook kShiftingLens = {
    const_cast<PointMappingHook*>(&kShiftingLens),
    [](void*, double* outX, double* outY, double x, double y, double, double, double k) {
      *outX = x + std::round(500 * k), *outY = y;
    },
    [](void*, double* outX, double* outY, double x, double y, double, double, double) { *outX = x - 10, *outY = y; }};

TEST_F(PointList, DropsAndExcludesPointsAtTheBorder) {
  fill({{3, 30}, {4, 30}, {75, 30}, {76, 30}, {40, 56}}, kMatching);
  // Of the 80 columns, 4 to 75 are accepted; row 56 of 60 is too low.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.points[1].base.x, 75);
  EXPECT_EQ(list.points[1].tracked.x, kPointLost);
  // Once in the list, a point may be predicted one pixel nearer the border than at creation: 4 - 1
  // = 3 is still tried and 2.99 is not, 75 + 1.99 is tried and 77 is not. The shift of 1e30 is far
  // outside the integer range and must simply exclude both.
  for (const auto& [dx, first, second] : {std::tuple{-1.0, true, true},
                                          {-1.01, false, true},
                                          {1.99, true, true},
                                          {2, true, false},
                                          {1e30, false, false}}) {
    track(base, shiftBy(dx, 0));
    EXPECT_EQ(list.points[0].tracked.x != kPointExcluded, first) << dx;
    EXPECT_EQ(list.points[1].tracked.x != kPointExcluded, second) << dx;
  }
}

TEST_F(PointList, TracksThroughAContrastTableAndKeepsTheLostMarker) {
  fill({{30, 30}, {5, 30}}, kAlignment);
  const TestImage waves = wavyImage(80, 60, 1, 0);
  const TestImage negative = greyImage(80, 60, [&](int32_t x, int32_t y) { return 255 - waves.at(x, y); });
  ContrastTable table;
  // Filling from the back makes the table descend, which turns the negative back into the positive
  // before comparison.
  std::iota(table.rbegin(), table.rend(), 0);
  ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updatePos2(&list, &negative, &kIdentityMotion, {3, 3}, table), kOk);
  // 2048 in Q15 is a sixteenth of a pixel.
  EXPECT_NEAR(list.points[0].tracked.x, 31 << 15, 2048);
  EXPECT_EQ(list.points[1].tracked.x, kPointExcluded);
  // The texture lies one pixel from the prediction, and with {0, 0} in place of {3, 3} the point
  // is lost; both coordinates must then hold the marker.
  ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updatePos2(&list, &negative, &kIdentityMotion, {0, 0}, table), kOk);
  EXPECT_EQ(list.points[0].tracked, (PointInt32{kPointLost, kPointLost}));
}

TEST_F(PointList, ACopyTracksLikeItsSource) {
  fill({{30, 30}, {50, 20}}, kAlignment);
  Scoped<kvr_swp_MotionEstimatorFPList> copy(&env);
  ASSERT_EQ(kvr_swp_MotionEstimatorFPList_copy(&copy, &list), kOk);
  const TestImage image = wavyImage(80, 60, 0.5, 0.5);
  track(image, kIdentityMotion);
  ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updatePos(&copy, &image, &kIdentityMotion, {3, 3}, nullptr), kOk);
  EXPECT_TRUE(copy.points[1].isTracked());
  EXPECT_EQ(copy.points[1].tracked, list.points[1].tracked);
}

TEST_F(PointList, TheMotionActsBetweenTheMapsOfALens) {
  fill({{20, 20}}, kMatching);
  list.hook = kShiftingLens;
  const kvr_swp_Mvec8Real zoom = {{2, 0, 0, 0, 2, 0, 0, 0, 1}, {}};
  ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updatePos(&list, &base, &zoom, {0, 0}, nullptr), kOk);
  // The lens takes x = 20 to 30, the zoom doubles it to 60 and the inverse map returns 50.
  // Applying the maps in the other order would give 30.
  EXPECT_EQ(list.points[0].tracked, q15Of({50, 40}));

  fillShifted({4, 0});
  ASSERT_EQ(kvr_swp_MotionEstimator_fitRobust(fit, kShiftingLens, 80, 60), kOk);
  EXPECT_LT(errorFrom(4, 0), 1e-6);
  // The points end at base.x + 4 in the image and ten pixels further through the lens. Only the
  // column at 64 reaches 78, beyond the limit of 77, and is no inlier although it fits the motion.
  for (const TrackedPoint& point : pointsOf(&list)) EXPECT_EQ(point.inlier, point.base.x + 14 < 77);
}

TEST_F(PointList, FitsThatJudgePointsIgnoreOutliers) {
  for (int method = 0; method < 3; ++method) {
    fillShifted({2, -1});
    // Reset for each method, or the answer of the previous one would pass the check.
    estimate = kIdentityMotion;
    list.points[7].tracked.x += 5 << 15;
    list.points[33].tracked.y += 5 << 15;
    list.points[20].tracked = {kPointLost, kPointLost};
    // Its squared residual is 2^32, but it has no weight.
    list.points[9].tracked.x += 2048 << 15;
    list.points[9].score = 0;
    uint32_t seed = 12345678;
    if (method == 0) {
      ASSERT_EQ(kvr_swp_MotionEstimator_fitRobust(fit, {}, 80, 60), kOk);
    }
    if (method == 1) {
      ASSERT_EQ(kvr_swp_MotionEstimator_fitMultiLevel(fit, 1), kOk);
    }
    if (method == 2) {
      // The sampling fit returns kErrorUnsupported and still delivers an estimate; flags, not the
      // return value, tells whether it found one.
      ASSERT_EQ(kvr_swp_MotionEstimator_fitSampling(fit, &seed), kErrorUnsupported);
    }
    EXPECT_EQ(flags, 0u);
    EXPECT_LT(errorFrom(2, -1), method == 2 ? 0.5 : 1e-6) << method;
    // Of 50 points, the two displaced, the lost one and the one without a score are left out. The
    // sampling fit marks no inliers, so its count is 0.
    EXPECT_EQ(std::ranges::count(pointsOf(&list), true, &TrackedPoint::inlier), method == 2 ? 0 : 46);
  }
}

TEST_F(PointList, UnsteadyPointsLoseTheirWeight) {
  fillShifted({2, -1});
  list.points[7].tracked.x += 20 << 15;
  for (int update = 1; update <= 3; ++update) {
    const kvr_swp_Mvec8Real truth = shiftBy(2, -1);
    ASSERT_EQ(kvr_swp_MotionEstimatorFPList_updateSt(&list, &truth), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator_fitReal(fit), kOk);
    // Checks both directions: one point that is 20 pixels off must still spoil the fit after one
    // and two updates, and must have lost its influence after the third.
    EXPECT_EQ(errorFrom(2, -1) < 0.02, update == 3);
  }
}

TEST_F(PointList, WithoutTrackedPointsThePredictionStands) {
  fillShifted({});
  for (TrackedPoint& point : pointsOf(&list)) point.tracked = {kPointLost, kPointLost};
  estimate = shiftBy(3, 4);
  uint32_t seed = 1;
  kvr_swp_MotionEstimator_fitSampling(fit, &seed);
  // Clears the flag as it reads it, so the next check sees only what the robust fit reports.
  EXPECT_EQ(std::exchange(flags, 0), kMotionSolverFailed);
  kvr_swp_MotionEstimator_fitRobust(fit, {}, 80, 60);
  EXPECT_EQ(flags, kMotionSolverFailed);
  // Exactly zero: a failed fit must leave the prediction untouched.
  EXPECT_EQ(errorFrom(3, 4), 0);
}

}  // namespace
