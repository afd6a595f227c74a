/*
 * Checks the measures taken between frame motions, the box around a projected frame, and small
 * matrix and shift helpers. Motions come from shiftBy, a displacement in pixels, or from
 * motionOfTurn, a turn of the simulated camera that the tests share. Expected numbers follow from
 * the frame size and the camera's angle, so changing either changes them.
 */
#include "panorama/canvas/projection/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/placement.h"

namespace {

const SimulatedCamera kCamera;

TEST(Geometry, TheOverlapRatioIsTheShareThatStaysInsideAndInFront) {
  const auto overlap = [](const kvr_swp_Mvec8Real& motion, int32_t width = 640, int32_t height = 480) {
    return kvr_swp_Panorama4Util_calcOverlapRatio(&motion, width, height);
  };
  EXPECT_EQ(overlap(kIdentityMotion), 1);
  // Three quarters of the width times half the height remain: 0.75 * 0.5. The tolerance allows for
  // sampling on a grid.
  EXPECT_NEAR(overlap(shiftBy(-160, 240)), 0.375, 0.02);
  EXPECT_EQ(overlap(shiftBy(640, 0)), 0);
  EXPECT_EQ(overlap(motionOfTurn(kCamera, cameraRotation(kPi))), 0);
  // A small frame samples every pixel, and its first row and column are not strictly inside.
  EXPECT_DOUBLE_EQ(overlap(kIdentityMotion, 10, 20), 0.9 * 0.95);
  // An empty frame gives zero rather than a division by zero.
  EXPECT_EQ(overlap(kIdentityMotion, 0, 0), 0);
}

TEST(Geometry, DistanceIsBetweenViewingDirectionsOrBetweenCentres) {
  const auto distance = [](const kvr_swp_Mvec8Real& a, const kvr_swp_Mvec8Real& b, MILsmType model) {
    // Starts at a value no distance can have, so a result left unwritten is noticed.
    double result = -1;
    EXPECT_EQ(kvr_swp_Panorama4Util_calcDistance(&result, &a, &b, model, 640, 480, kCamera.viewAngle), kOk);
    return result;
  };
  const auto turned = [](double yaw) { return motionOfTurn(kCamera, cameraRotation(yaw)); };
  // The squared distance between two unit vectors that are 0.5 radians apart.
  EXPECT_NEAR(distance(turned(0.2), turned(0.7), MILsmType::kRotation), 2 - 2 * std::cos(0.5), 1e-9);
  // The centres differ by (48, 64), 80 pixels. Squared and divided by the squared diagonal, that
  // is 6400 / 640000.
  EXPECT_NEAR(distance(shiftBy(10, 0), shiftBy(58, 64), MILsmType::kHomography), 0.01, 1e-12);
  // A turn of 3 radians puts the centre behind the camera, which must count as very far and not as
  // a mirrored point nearby.
  EXPECT_GT(distance(turned(0), turned(3), MILsmType::kHomography), 1e20);
}

TEST(Geometry, NearnessLooksAtBothRatiosAndNamesTheSide) {
  struct Case {
    PointReal offset;
    bool close, near;
    int32_t side;
  };
  // The outer limits are 320 and 240 pixels, the inner ones 64 and 48.
  for (const auto& [offset, close, near, side] : {Case{{320, 47}, true, true, -1},
                                                  {{321, 0}, false, false, -1},
                                                  {{0, -241}, false, false, -1},
                                                  {{200, 48}, true, false, 1},
                                                  {{200, -60}, true, false, 0},
                                                  {{-60, 200}, true, true, -1},
                                                  {{-70, 200}, true, false, 0}}) {
    // An offset equal to the outer limit is still close, but one equal to the inner limit is no
    // longer near. Being near takes one axis within its inner limit while both are within the
    // outer ones. A side is named for pictures that are close but not near: 1 where the offsets
    // have the same sign, 0 where the signs differ, and -1 otherwise.
    const kvr_swp_Mvec8Real motion = shiftBy(offset.x, offset.y);
    bool result;
    int32_t foundSide;
    ASSERT_EQ(
        kvr_swp_Panorama4Util_calcDistance2(&result, &kIdentityMotion, &motion, MILsmType::kRigid, 640, 480, 0.5, 61),
        kOk);
    EXPECT_EQ(result, close);
    ASSERT_EQ(kvr_swp_Panorama4Util_calcDistanceGP(&result, &kIdentityMotion, &motion, MILsmType::kRigid, 640, 480,
                                                   &foundSide, 0.5, 0.1, 61),
              kOk);
    EXPECT_EQ(result, near);
    EXPECT_EQ(foundSide, side);
  }
}

TEST(Geometry, TheBoundaryRectIsThatOfTheReducedFrame) {
  const kvr_swp_Mvec8Real motion = motionOfTurn(kCamera, cameraRotation(1));
  RectInt32 box;
  ASSERT_EQ(kvr_swp_Panorama4Util_calcBoundaryRect(&box, &motion, {0, 0, 320, 240}, kProjectionCylindrical, 640, 480, 2,
                                                   nullptr, 61),
            kOk);
  const double f = kCamera.focalLength() / 2;
  // On the cylinder a length is an angle times the focal length, here that of the halved frame.
  // The middle lies at 1 radian and the left edge atan(160 / f) before it.
  EXPECT_NEAR(box.left, f * (1 - std::atan(160 / f)), 1);
  EXPECT_NEAR(box.bottom, f * std::atan(120 / f), 1);
  EXPECT_EQ(
      kvr_swp_Panorama4Util_calcBoundaryRect(&box, &motion, box, kProjectionCylindrical, 640, 480, 0, nullptr, 61),
      kErrorArgument);
}

TEST(Geometry, RotationsAndShifts) {
  Matrix3 forward, inverse, product;
  kvr_swp_Panorama4Util_calcRotationMatrix(forward, false, 0.3, -0.4, 1.1);
  kvr_swp_Panorama4Util_calcRotationMatrix(inverse, true, 0.3, -0.4, 1.1);
  kvr_swp_Panorama4Util_multiplyMatrix3(product, forward, inverse);
  // This element depends on the second angle alone, which fixes the order of the turns as well as
  // the sign.
  EXPECT_NEAR(forward[7], std::sin(-0.4), 1e-12);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], kIdentityMatrix[i], 1e-12);

  EXPECT_EQ(kvr_swp_Panorama4Util_calcShift(32), 5u);
  // A size that is not a power of two has no shift, and neither has zero; both give the largest
  // value.
  EXPECT_EQ(kvr_swp_Panorama4Util_calcShift(48), UINT32_MAX);
  EXPECT_EQ(kvr_swp_Panorama4Util_calcShift(0), UINT32_MAX);
}

}  // namespace
