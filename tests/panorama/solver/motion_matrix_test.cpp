/*
 * Checks motion matrices in floating point and Q15: how they map points, compose, invert and
 * report failure, and how rotations convert to and from camera angles. A homography is defined
 * only up to a factor, so matrices built in different ways are scaled to a common corner before
 * comparison. Many operations run with output and input in one record. The last tests cover depths
 * of zero and motions without an inverse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/matrix3.h"
#include "panorama/solver/mvec8_f32.h"
#include "support/random.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr double kAngleOfView = 61;
constexpr kvr_swp_Mvec8Real kSkewed = {{1.1, 0.2, 30, -0.1, 0.9, -12, 1e-3, -2e-3, 1.5}, {0.1, 0.2, 0.3}};

void expectNear(const Matrix3& actual, const Matrix3& expected, double tolerance = 1e-11) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// Removes the free scale of a homography; m[8] must not be zero.
Matrix3 withUnitCorner(const Matrix3& m) { return solver::scaled(m, 1 / m[8]); }

TEST(MotionMatrix, RoundsAwayFromZeroAndSaturates) {
  kvr_swp_Mvec8Real motion = {{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}};
  int32_t x, y;
  kvr_swp_Mvec8Real_trans2D(&motion, &x, &y, 2, -3);
  // 2 + 0.5 rounds to 3 and -3 + 0.5 = -2.5 rounds to -3, away from zero on both sides.
  EXPECT_EQ(std::pair(x, y), std::pair(3, -3));
  kvr_swp_Mvec8Real_trans2DF32(&motion, &x, &y, kQ15One, -kQ15One);
  EXPECT_EQ(std::pair(x, y), std::pair(3 * kQ15Half, -kQ15Half));

  // The zero bottom row makes the depth 0: -5 / 0 saturates to INT32_MIN, while 0 / 0 gives 0.
  motion.m = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  kvr_swp_Mvec8Real_trans2D(&motion, &x, &y, -5, 0);
  EXPECT_EQ(std::pair(x, y), std::pair(INT32_MIN, 0));
  EXPECT_EQ(kvr_swp_Mvec8Real_trans2D(&motion, &x, nullptr, 1, 1), kErrorArgument);
  // The call with a null output must not write the other one; mapping (1, 1) would have changed x
  // to a positive extreme.
  EXPECT_EQ(x, INT32_MIN);
}

TEST(MotionMatrix, OperatesInPlaceAndKeepsTheAngles) {
  kvr_swp_Mvec8Real motion = kSkewed;
  ASSERT_EQ(kvr_swp_Mvec8Real_inv(&motion, &motion), kOk);
  kvr_swp_Mvec8Real_mult(&motion, &kSkewed, &motion);
  expectNear(motion.m, kIdentityMatrix);
  kvr_swp_Mvec8Real_normalize(&motion, &motion);
  // Normalising divides by the root of the sum of squares, which is sqrt(3) for the identity.
  expectNear(motion.m, solver::scaled(kIdentityMatrix, 1 / std::sqrt(3)));
  EXPECT_EQ(motion.angle, kSkewed.angle);
}

TEST(MotionMatrix, AProductAppliesItsRightFactorFirst) {
  kvr_swp_Mvec8Real motion = {{1, 0, 5, 0, 1, 7, 0, 0, 1}};
  kvr_swp_Mvec8Real_mult(&motion, &kSkewed, &motion);
  double x, y;
  kvr_swp_Mvec8Real_trans2DReal(&motion, &x, &y, 95, 43);
  // The shift moves (95, 43) to (100, 50) first. The skewed matrix then gives 110 + 10 + 30 = 150,
  // -10 + 45 - 12 = 23 and depth 0.1 - 0.1 + 1.5 = 1.5.
  EXPECT_NEAR(x, 150 / 1.5, 1e-12);
  EXPECT_NEAR(y, 23 / 1.5, 1e-12);
  double z;
  // The same point with all three coordinates doubled; the result is doubled too, because nothing
  // is divided by the depth.
  kvr_swp_Mvec8Real_trans3DReal(&motion, &x, &y, &z, 190, 86, 2);
  EXPECT_LT(std::hypot(x - 300, y - 46, z - 3), 1e-12);
}

// The records' operations and the values' are one algebra, to the bit.
TEST(MotionMatrix, RecordsAndValuesComposeAndInvertAlike) {
  const kvr_swp_Mvec8Real shift = {{1, 0, 5, 0, 1, 7, 0, 0, 1}, {4, 5, 6}};
  kvr_swp_Mvec8Real record = shift;
  kvr_swp_Mvec8Real_mult(&record, &kSkewed, &shift);
  EXPECT_EQ(record.m, solver::product(kSkewed, shift).m);
  EXPECT_EQ(record.angle, shift.angle);
  kvr_swp_Mvec8Real_inv(&record, &kSkewed);
  EXPECT_EQ(record.m, solver::inverseOf(kSkewed).m);
  EXPECT_EQ(solver::inverseOf(kSkewed).angle, kSkewed.angle);
  expectNear(solver::product(solver::inverseOf(kSkewed), kSkewed).m, kIdentityMatrix);
}

TEST(MotionMatrix, WhatHasNoInverseGivesTheIdentity) {
  // The corner equals the determinant here, so the limit for an inverse lies between 1e-17 and
  // 1e-16. NaN must count as singular.
  for (const double corner : {1e-17, 0.0, std::nan(""), 1e-16}) {
    kvr_swp_Mvec8Real motion = {{1, 0, 0, 0, 1, 0, 0, 0, corner}, {1, 2, 3}};
    const bool singular = corner != 1e-16;
    EXPECT_EQ(kvr_swp_Mvec8Real_inv(&motion, &motion), singular ? kErrorGeneral : kOk);
    // On failure the output is still written, with the identity and zero angles, even when it is
    // also the input.
    EXPECT_EQ(motion.m == kIdentityMatrix && motion.angle == Vector3{}, singular);
  }
}

TEST(Q15Matrix, MapsAndInverts) {
  kvr_swp_Mvec8F32 motion;
  kvr_swp_Mvec8F32_setIdentity(&motion);
  motion.m[0] = motion.m[2] = 2 * kQ15One;
  motion.m[5] = -kQ15One;
  int32_t x, y;
  kvr_swp_Mvec8F32_trans2D(&motion, &x, &y, 7, -3);
  // 2 * 7 + 2 = 16 and -3 - 1 = -4.
  EXPECT_EQ(std::pair(x, y), std::pair(16, -4));
  kvr_swp_Mvec8F32_trans2DF32(&motion, &x, &y, kQ15Half, 1);
  // In this call y = 1 is one Q15 step, not one pixel.
  EXPECT_EQ(std::pair(x, y), std::pair(3 * kQ15One, 1 - kQ15One));

  ASSERT_EQ(kvr_swp_Mvec8F32_inv(&motion, &motion), kOk);
  EXPECT_EQ(motion.m, (std::array{kQ15Half, 0, -kQ15One, 0, kQ15One, kQ15One, 0, 0, kQ15One}));
  double realX, realY;
  kvr_swp_Mvec8F32_trans2DReal(&motion, &realX, &realY, 3, -0.25);
  EXPECT_EQ(std::pair(realX, realY), std::pair(0.5, 0.75));

  // The upper-left 2 by 2 part has determinant 2 * 2 - 4 * 1 = 0.
  const kvr_swp_Mvec8F32 flat = {{2, 4, 0, 1, 2, 9, 5, 0, 1}};
  EXPECT_EQ(kvr_swp_Mvec8F32_inv(&motion, &flat), kErrorGeneral);
  // Unlike the floating-point inverse, this one leaves its output as it was on failure.
  EXPECT_EQ(motion.m[0], kQ15Half);
}

TEST(CameraRotation, EachAngleMovesThePictureItsOwnWay) {
  // 400 is half the diagonal of 640 by 480, so the angle of view is measured from corner to
  // corner.
  const double focal = 400 / std::tan(kAngleOfView / 2 * kPi / 180);
  const double shift = focal * std::tan(0.2);
  const struct {
    Vector3 angles;
    double fromX, toX, toY;
  } cases[] = {
      {{0.2, 0, 0}, 320, 320 + shift, 240}, {{0, 0.2, 0}, 320, 320, 240 - shift}, {{0, 0, kPi / 2}, 330, 320, 250}};
  for (const auto& [angles, fromX, toX, toY] : cases) {
    kvr_swp_Mvec8Real motion{};
    kvr_swp_Mvec8Real_setRotationAngle(&motion, kWidth, kHeight, false, angles[0], angles[1], angles[2], kAngleOfView);
    double x, y;
    kvr_swp_Mvec8Real_trans2DReal(&motion, &x, &y, fromX, 240);
    EXPECT_NEAR(x, toX, 1e-9);
    EXPECT_NEAR(y, toY, 1e-9);
    EXPECT_NEAR(std::hypot(motion.m[0], motion.m[4], motion.m[8]), 1, 1e-12);
  }
}

TEST(CameraRotation, ConversionsAgreeAllTheWayRound) {
  Random random;
  for (int trial = 0; trial < 200; ++trial) {
    // Tilt stays below a quarter turn and pan and roll below a half turn, so a rotation has just
    // one set of angles to recover.
    const Vector3 a = {random.uniform(-3.1, 3.1), random.uniform(-1.2, 1.2), random.uniform(-3.1, 3.1)};
    Matrix3 rotation, estimated;
    kvr_swp_Mvec8Real_rotationFromAngles(rotation, false, a[0], a[1], a[2]);
    kvr_swp_Mvec8Real motion{}, fromMatrix{};
    // The order matters: false comes last, so motion holds the forward rotation when the angles
    // are estimated after the loop.
    for (const bool inverse : {true, false}) {
      kvr_swp_Mvec8Real_setRotationAngle(&motion, kWidth, kHeight, inverse, a[0], a[1], a[2], kAngleOfView);
      kvr_swp_Mvec8Real_setRotationMatrix(&fromMatrix, rotation, kWidth, kHeight, inverse, kAngleOfView);
      EXPECT_NEAR(std::hypot(fromMatrix.m[0], fromMatrix.m[1]), 1, 1e-12);
      expectNear(withUnitCorner(fromMatrix.m), withUnitCorner(motion.m), 1e-6);
      kvr_swp_Mvec8Real_estimateRotationMatrix(estimated, &motion, kWidth, kHeight, kAngleOfView);
      // The inverse of a rotation is its transpose.
      expectNear(estimated, inverse ? solver::transposed(rotation) : rotation);
    }
    Vector3 b;
    ASSERT_EQ(kvr_swp_Mvec8Real_estimateRotationAngle(&b[0], &b[1], &b[2], &motion, kWidth, kHeight, kAngleOfView),
              kOk);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], a[i], 1e-8);
  }
}

TEST(CameraRotation, AQuarterTurnSendsTheCentreToInfinity) {
  // The inverse is exact, and the depth that it gives the centre is zero.
  const kvr_swp_Mvec8Real motion = {{0, 0, 1, 0, 1, 0, -1, 0, 0}};
  Vector3 a;
  EXPECT_EQ(kvr_swp_Mvec8Real_estimateRotationAngle(&a[0], &a[1], &a[2], &motion, 0, 2, kAngleOfView), kOk);
  EXPECT_NEAR(a[0], kPi / 2, 1e-12);
  EXPECT_NEAR(a[1], kPi / 4, 1e-12);
}

TEST(CameraRotation, ASingularMotionHasZeroAngles) {
  const kvr_swp_Mvec8Real motion{};
  Vector3 a = {1, 1, 1};
  EXPECT_EQ(kvr_swp_Mvec8Real_estimateRotationAngle(&a[0], &a[1], &a[2], &motion, kWidth, kHeight, kAngleOfView),
            kErrorGeneral);
  // All three angles are overwritten with zero although the call fails.
  EXPECT_EQ(a, Vector3{});
}

}  // namespace
