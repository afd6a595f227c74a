/*
 * Checks the helpers that choose reduction factors and pyramid depths and that carry a motion from
 * one coordinate system to another. Source motions are built from known camera angles, and a
 * converted motion is judged by how far it sends sample points from an independently computed
 * place. Several calls use one record as both input and output, so the helpers must finish reading
 * a matrix before they overwrite it.
 */
#include "fixtures.h"
#include "panorama/solver/camera_rotation.h"

namespace {

kvr_swp_Mvec8Real rotationMotion(int32_t width, int32_t height, double pan, double tilt, double roll) {
  kvr_swp_Mvec8Real result = {};
  kvr_swp_Mvec8Real_setRotationAngle(&result, width, height, false, pan, tilt, roll, 61);
  return result;
}

TEST(EstimatorUtil, ChoosesShrinkRatiosAndLevelCounts) {
  // The ratios fit the largest divisor whose truncated size still has the target pixels: 639 / 2 =
  // 319, and 319 * 240 = 76560 is below 76800, so the ratio stays 1. The levels count the halved
  // sizes with at least 600 pixels: 640 by 480 gets down to 40 by 30, the fifth. The 70000 square
  // has 4.9e9 pixels, more than 32 bits hold.
  const std::array<int32_t, 5> cases[] = {{1280, 960, 76800, 4, 6},
                                          {640, 480, 76800, 2, 5},
                                          {639, 480, 76800, 1, 5},
                                          {70000, 70000, 76800, 251, 12},
                                          {20, 20, 1, 20, 0}};
  for (const auto& [width, height, target, ratio, levels] : cases) {
    int32_t result = -1;
    EXPECT_EQ(kvr_swp_MotionEstimatorUtil_calcShrinkRatio(&result, target, width, height), kOk);
    EXPECT_EQ(result, ratio) << width;
    EXPECT_EQ(kvr_swp_MotionEstimatorUtil_calcResoNum(&result, 600, width, height), kOk);
    EXPECT_EQ(result, levels) << width;
  }
  for (const int32_t unreachable : {0, -1}) {
    // The two failures differ: the level count leaves its output alone, while the shrink ratio
    // falls back to 1.
    int32_t result = 7;
    EXPECT_EQ(kvr_swp_MotionEstimatorUtil_calcResoNum(&result, unreachable, 640, 480), kErrorArgument);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(kvr_swp_MotionEstimatorUtil_calcShrinkRatio(&result, unreachable, 640, 480), kErrorArgument);
    EXPECT_EQ(result, 1);
  }
}

TEST(EstimatorUtil, CarriesAMotionBetweenRegionAndFrame) {
  const kvr_swp_Mvec8Real inRegion = rotationMotion(320, 240, 0.1, -0.05, 0.02);
  const PointInt32 origin = {40, 24};
  kvr_swp_Mvec8Real result = {.angle = {1, 2, 3}};
  ASSERT_EQ(kvr_swp_MotionEstimatorUtil_similarTransform(&result, &inRegion, &origin, false, 3), kOk);
  // A frame point is taken into the region by (point - origin) / 3, moved there, and taken back.
  const auto truth = [&](PointReal point) {
    return solver::mapped(inRegion, (point - toReal(origin)) / 3) * 3 + toReal(origin);
  };
  EXPECT_LT(worstError(result, 1000, 750, truth), 1e-9);
  EXPECT_EQ(result.angle, (Vector3{1, 2, 3}));
  // The flag reverses the conversion, so the second call must restore the region's matrix.
  ASSERT_EQ(kvr_swp_MotionEstimatorUtil_similarTransform(&result, &result, &origin, true, 3), kOk);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(result.m[i], inRegion.m[i], 1e-9);
}

TEST(EstimatorUtil, CarriesAMotionBetweenSizes) {
  const kvr_swp_Mvec8Real small = rotationMotion(160, 120, 0.3, -0.2, 0.1);
  const kvr_swp_Mvec8Real large = rotationMotion(640, 480, 0.3, -0.2, 0.1);
  for (const MILsmType type : {MILsmType::kRotation, MILsmType::kHomography}) {
    // Levels 3 and 1 are two halvings apart, the same factor of 4 as 640 / 160; without levels,
    // the sizes alone must give it.
    for (const auto& [smallLevel, largeLevel] : {std::pair{3, 1}, {kNoPyramidLevel, kNoPyramidLevel}}) {
      kvr_swp_Mvec8Real m;
      ASSERT_EQ(kvr_swp_MotionEstimatorUtil_scaleMvec(&m, &small, 160, 120, smallLevel, 640, 480, largeLevel, type, 61),
                kOk);
      EXPECT_LT(worstError(m, 640, 480, large), 1e-7);
      ASSERT_EQ(kvr_swp_MotionEstimatorUtil_scaleMvec(&m, &m, 640, 480, largeLevel, 160, 120, smallLevel, type, 61),
                kOk);
      EXPECT_LT(worstError(m, 160, 120, small), 1e-7);
    }
  }
}

TEST(EstimatorUtil, TurnsAShiftIntoARotation) {
  kvr_swp_Mvec8Real m = rotationMotion(320, 240, 0.02, 0.01, 0);
  const PointReal before = solver::mapped(m, {160, 120});
  ASSERT_EQ(kvr_swp_MotionEstimatorUtil_shift8R(&m, &m, 320, 240, 5, -3, 61), kOk);
  EXPECT_NEAR(solver::mapped(m, {160, 120}).x - before.x, 5, 0.02);
  EXPECT_NEAR(solver::mapped(m, {160, 120}).y - before.y, -3, 0.02);
  // An all-zero matrix has no inverse and is refused.
  m = {};
  EXPECT_EQ(kvr_swp_MotionEstimatorUtil_shift8R(&m, &m, 320, 240, 5, -3, 61), kErrorGeneral);
}

}  // namespace
