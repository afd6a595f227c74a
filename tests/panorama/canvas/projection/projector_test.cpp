/*
 * Checks the projector's mapping between frame pixels and canvas coordinates, both ways, in its
 * fixed-point and its double variants. Expected values come from closed formulas on unit
 * directions, from points worked out by hand, or from the projector's own single-point calls where
 * a bounding box or a mesh has to agree with them. A projector is given its camera first and its
 * motion second; the last test shows that a refused camera makes later calls answer kErrorState.
 * Fixed-point coordinates are Q15, 32768 units to the pixel.
 */
#include "panorama/canvas/projection/projector.h"

#include <cmath>

#include "support/placement.h"
#include "support/random.h"
#include "support/test_env.h"

using namespace canvas;

namespace {

const SimulatedCamera kCamera;
const Rotation kTurn = cameraRotation(0.5, 0.2, 0.1);

struct TestProjector : Scoped<kvr_swp_Panorama4Projector> {
  // init has to come before setMvec, which answers kErrorState without an accepted camera. Both
  // statuses go through EXPECT, so a refusal marks the test as failed while the constructor still
  // returns.
  TestProjector(Panorama4ProjectionType projection, const kvr_swp_Mvec8Real& motion,
                const SimulatedCamera& camera = kCamera)
      : Scoped(nullptr) {
    EXPECT_EQ(kvr_swp_Panorama4Projector_init(this, projection, camera.width, camera.height, camera.viewAngle), kOk);
    EXPECT_EQ(kvr_swp_Panorama4Projector_setMvec(this, &motion), kOk);
  }

  // The point goes in by value and is also the output, so the mapping cannot overwrite its own
  // input halfway. A point without an image still comes back with kOk; its value tells, through
  // isValid or kInvalidPoint.
  template <class T>
  Point<T> apply(LibraryStatus (*map)(kvr_swp_Panorama4Projector*, Point<T>*, Point<T>), Point<T> point) {
    EXPECT_EQ(map(this, &point, point), kOk);
    return point;
  }

  // Takes pixels but returns Q15, so callers use toPixels or compare with toQ15. At 32768 units to
  // the pixel, 65536 pixels make 2^31, one more than an int32_t holds.
  PointInt32 toFrame(PointReal pixels) {
    return apply(kvr_swp_Panorama4Projector_transF32, truncated(pixels * kQ15One));
  }
  PointInt32 toCanvas(PointReal pixels) {
    return apply(kvr_swp_Panorama4Projector_invTransF32, truncated(pixels * kQ15One));
  }
};

double distance(PointReal a, PointReal b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Where each projection puts a unit direction, in radians.
PointReal cylinder(Vector3 d) { return {std::atan2(d[0], d[2]), std::asin(d[1])}; }
// d[1] is the sine of the latitude, and atanh stretches it towards the poles: latitude 0.5 has
// sine 0.479 and lands at 0.522, where the cylinder's asin gives 0.5 back.
PointReal mercator(Vector3 d) { return {std::atan2(d[0], d[2]), std::atanh(d[1])}; }
// The distance from the centre equals the angle from the optical axis: a direction 0.5 radians to
// the right, (0.479, 0, 0.878), gives (0.5, 0). The direction must lie off the axis, where hypot
// would be 0.
PointReal fisheye(Vector3 d) { return PointReal{d[0], d[1]} * (std::acos(d[2]) / std::hypot(d[0], d[1])); }

// Lays a projection on its side by swapping x and y on the way in and again on the way out. For
// the cylinder, y becomes atan2(d[1], d[2]) and x becomes asin(d[0]), so longitude runs down the
// canvas.
template <auto horizontal>
PointReal vertical(Vector3 d) {
  const PointReal point = horizontal({d[1], d[0], d[2]});
  return {point.y, point.x};
}

TEST(Projector, EachProjectionOfTheSphereAgreesWithItsFormulaBothWays) {
  struct Case {
    Panorama4ProjectionType type;
    PointReal (*formula)(Vector3);
    double tolerance;  // Pixels.
  };
  for (const auto& [type, formula, tolerance] : {Case{kProjectionCylindrical, cylinder, 0.001},
                                                 {kProjectionCylindricalReal, cylinder, 0.001},
                                                 {kProjectionCylindricalPreview, cylinder, 0.001},
                                                 {kProjectionCylindricalRealVertical, vertical<cylinder>, 0.001},
                                                 {kProjectionMercator, mercator, 2.5},
                                                 {kProjectionMiller, mercator, 2.5},
                                                 {kProjectionMollweide, mercator, 2.5},
                                                 {kProjectionEquirectangular, mercator, 2.5},
                                                 {kProjectionMercatorVertical, vertical<mercator>, 2.5},
                                                 {kProjectionFisheye, fisheye, 3.5}}) {
    // The second turn looks backwards.
    for (const Rotation& turn : {cameraRotation(0.7, 0.2, 0.1), cameraRotation(-2.4, 0.1)}) {
      // turn[8] is the depth of the turned optical axis, negative when the camera looks backwards.
      // Types held to the plain cylinder or mercator formula are checked there too; the fisheye
      // and both vertical types get the forward turn alone.
      if (turn[8] < 0 && formula != cylinder && formula != mercator) continue;
      TestProjector projector(type, motionOfTurn(kCamera, turn));
      Random random;
      double worst = 0;
      for (int trial = 0; trial < 200; ++trial) {
        const PointReal pixel = {random.uniform(0, 640), random.uniform(0, 480)};
        // Counted from the frame's centre (320, 240), with the focal length as depth, a pixel
        // becomes a ray. At length 1 it suits the formulas, whose radians times the focal length
        // are canvas pixels from the forward direction.
        const Vector3 ray = solver::transformed(turn, {pixel.x - 320, pixel.y - 240, kCamera.focalLength()});
        const PointReal expected =
            formula(solver::scaled(ray, 1 / std::sqrt(solver::dot(ray, ray)))) * kCamera.focalLength();
        // Four errors share one figure: to the canvas and to the frame, each in Q15 and in
        // doubles. The way back starts from the formula's point, not from the projector's own
        // result, so errors that cancel in a round trip still show.
        worst = std::max({worst, distance(toPixels(projector.toCanvas(pixel)), expected),
                          distance(toPixels(projector.toFrame(expected)), pixel),
                          distance(projector.apply(kvr_swp_Panorama4Projector_invTransReal, pixel), expected),
                          distance(projector.apply(kvr_swp_Panorama4Projector_transReal, expected), pixel)});
      }
      EXPECT_LE(worst, tolerance) << "type " << type;
    }
  }
}

// A canvas laid out around a longitude gives the frames within half a turn of it: a window there can reach a full turn.
// Within half a turn of 0 the result is exactly that of a centre of 0.
TEST(Projector, ALongitudeCentreChoosesTheTurnOfTheCylinder) {
  const double f = kCamera.focalLength();
  for (const auto& [type, longitudeIsX] :
       {std::pair{kProjectionCylindricalReal, true}, std::pair{kProjectionCylindricalRealVertical, false}}) {
    for (const double yaw : {0.7, -2.4, 2.9}) {
      // The vertical cylinder measures longitude along y, so there the large angle goes into the
      // second argument, with its sign turned.
      const Rotation turn = longitudeIsX ? cameraRotation(yaw, 0.1) : cameraRotation(0.05, -yaw);
      for (const double centre : {0.0, kPi / 2, -kPi / 2}) {
        TestProjector projector(type, motionOfTurn(kCamera, turn));
        // Read before setLongitudeCentre, so this is the answer of a fresh projector, to compare
        // with the one after the centre is set.
        const PointReal plain = projector.apply(kvr_swp_Panorama4Projector_invTransReal, PointReal{320, 240});
        kvr_swp_Panorama4Projector_setLongitudeCentre(&projector, centre);
        const PointReal placed = projector.apply(kvr_swp_Panorama4Projector_invTransReal, PointReal{320, 240});

        const double longitude = (longitudeIsX ? plain.x : plain.y) / f;
        // A longitude of -2.4 under a centre of pi / 2 lies below -1.57, so a full turn is added
        // and 3.88 expected. Under a centre of 0 it stays as it is.
        double expected = longitude;
        if (longitude < centre - kPi) expected += 2 * kPi;
        if (longitude > centre + kPi) expected -= 2 * kPi;
        EXPECT_EQ(longitudeIsX ? placed.y : placed.x, longitudeIsX ? plain.y : plain.x);
        // expected is an untouched copy of longitude unless a turn was added, so == separates the
        // cases. Without an added turn both coordinates must match to the last bit.
        if (expected == longitude) {
          EXPECT_EQ(placed, plain) << yaw << " " << centre;
        } else {
          EXPECT_NEAR((longitudeIsX ? placed.x : placed.y) / f, expected, 1e-9) << yaw << " " << centre;
        }
        // And back: the canvas comes round to the same frame point.
        EXPECT_LE(distance(projector.apply(kvr_swp_Panorama4Projector_transReal, placed), {320, 240}), 0.001);
      }
    }
  }
}

TEST(Projector, TheUnscaledAndConicalTypesKeepTheirOddMappings) {
  // With no motion at all, a canvas point 500 right and 70 up still gives exactly the frame's
  // centre, and a frame point gives exactly the canvas origin.
  TestProjector unscaled(kProjectionCylindricalVerticalUnscaled, kIdentityMotion);
  EXPECT_EQ(unscaled.toFrame({500, -70}), toQ15(320, 240));
  EXPECT_EQ(unscaled.toCanvas({10, 20}), toQ15(0, 0));

  const double f = kCamera.focalLength();
  TestProjector conical(kProjectionConical, kIdentityMotion);
  // The frame's centre lands a quarter turn to the right of the canvas origin, not on it.
  EXPECT_LE(distance(toPixels(conical.toCanvas({320, 240})), {kPi / 2 * f, 0}), 2);
  // The canvas point enters at a quarter of its angles, 0.4 and 0.2 becoming 0.1 and 0.05. That
  // gives radius 0.224, y 0.222, x 0.891 and, from the cosine of that x, z 0.614, so the frame
  // point lies about 1.45 focal lengths right of the centre.
  const double radius = std::hypot(0.1, 0.05) * 2, y = std::sin(radius);
  const double x = std::cos(y) * std::sin(std::atan2(radius, 0.1)), z = std::cos(y) * std::cos(x);
  EXPECT_LE(distance(toPixels(conical.toFrame({0.4 * f, 0.2 * f})), {320 + f * x / z, 240 + f * y / z}), 3);
}

TEST(Projector, WhatTheCameraCannotSeeIsInvalid) {
  const double f = kCamera.focalLength();
  for (const auto type : {kProjectionCylindrical, kProjectionMercator, kProjectionFisheye}) {
    TestProjector projector(type, kIdentityMotion);
    // 1.3 radians is within reach of all three types, 1.35 of the cylinder alone. At 1.57, just
    // short of a quarter turn (1.5708), each answers kInvalidPoint, as it does behind the camera
    // at pi.
    EXPECT_TRUE(isValid(projector.toFrame({1.3 * f, 0})));
    EXPECT_EQ(isValid(projector.toFrame({1.35 * f, 0})), type == kProjectionCylindrical);
    EXPECT_EQ(projector.toFrame({1.57 * f, 0}), kInvalidPoint);
    EXPECT_EQ(projector.toFrame({kPi * f, 0}), kInvalidPoint);
  }

  // After a quarter turn a pixel's depth is 320 - x: 220 at x = 100, negative at x = 500, and 1 at
  // x = 319, whose image would lie about the focal length squared away.
  TestProjector sideways(kProjectionPerspective, motionOfTurn(kCamera, cameraRotation(kPi / 2)));
  EXPECT_TRUE(isValid(sideways.toCanvas({100, 240})));
  EXPECT_EQ(sideways.toCanvas({319, 240}), kInvalidPoint);
  EXPECT_EQ(sideways.toCanvas({500, 240}), kInvalidPoint);
  EXPECT_EQ(sideways.toFrame({0, 240}), kInvalidPoint);
  RectInt32 box;
  ASSERT_EQ(kvr_swp_Panorama4Projector_getBoundingRect(&sideways, &box, {0, 0, 640, 480}, 32), kOk);
  EXPECT_EQ(box.left, -32768);
  EXPECT_LE(box.right, 32768);
}

TEST(Projector, ExtremeCamerasAndPointsOverflowNothing) {
  Random random;
  for (const SimulatedCamera& camera : {SimulatedCamera{1, 1, 179.9}, {32000, 32000, 0.1}, {32000, 2, 170}}) {
    // The loop reaches every type as long as kProjectionCylindricalPreview has the highest value;
    // a type added after it has to become the new bound.
    for (int32_t type = 0; type <= kProjectionCylindricalPreview; ++type) {
      TestProjector projector(Panorama4ProjectionType{type}, motionOfTurn(camera, kTurn), camera);
      for (int trial = 0; trial < 50; ++trial) {
        // 70000 pixels are 2293760000 in Q15, above INT32_MAX, so some inputs lie outside what the
        // fixed-point type can hold.
        const PointReal point = {random.uniform(-70000, 70000), random.uniform(-70000, 70000)};
        EXPECT_TRUE(isWithinLimit(toPixels(projector.toFrame(point))));
        EXPECT_TRUE(isWithinLimit(toPixels(projector.toCanvas(point))));
      }
    }
  }
}

TEST(Projector, PerspectiveInvertsOncePerMotionAndReportsASingularOneOnce) {
  TestProjector projector(kProjectionPerspective, shiftBy(10.5, -20));
  EXPECT_EQ(toPixels(projector.toFrame({1, 2})), (PointReal{11.5, -18}));
  EXPECT_EQ(projector.apply(kvr_swp_Panorama4Projector_transReal, {1, 2}), (PointReal{11.5, -18}));
  EXPECT_EQ(projector.apply(kvr_swp_Panorama4Projector_invTransReal, {11.5, -18}), (PointReal{1, 2}));
  RectInt32 box;
  // A step of 1000 exceeds both sides of the rectangle. The inverse takes 10.5 from x and adds 20
  // to y, and the box rounds down: -10.5 becomes -11 and 89.5 becomes 89.
  ASSERT_EQ(kvr_swp_Panorama4Projector_getBoundingRect(&projector, &box, {0, 0, 100, 50}, 1000), kOk);
  EXPECT_EQ(box, (RectInt32{-11, 20, 89, 70}));

  // The target starts as a fisheye without motion, so the shifted result proves that both type and
  // motion came across.
  TestProjector copy(kProjectionFisheye, kIdentityMotion);
  ASSERT_EQ(kvr_swp_Panorama4Projector_copy(&copy, &projector), kOk);
  EXPECT_EQ(toPixels(copy.toCanvas({0, 0})), (PointReal{-10.5, 20}));

  const kvr_swp_Mvec8Real singular = {};
  PointInt32 point;
  kvr_swp_Panorama4Projector_setMvec(&projector, &singular);
  // The first inverse mapping reports the singular motion; the next one answers kOk and returns
  // its point unchanged. This raw call has to come first, since toCanvas expects kOk.
  EXPECT_EQ(kvr_swp_Panorama4Projector_invTransF32(&projector, &point, {}), kErrorGeneral);
  EXPECT_EQ(projector.toCanvas({3, 4}), toQ15(3, 4));
}

TEST(Projector, TheBoundingRectIsTheBoxOfAllItsSamples) {
  Random random;
  for (int trial = 0; trial < 120; ++trial) {
    const Rotation turn = cameraRotation(random.uniform(-kPi, kPi), random.uniform(-1.6, 1.6), random.uniform(-3, 3));
    const auto type =
        std::array{kProjectionCylindrical, kProjectionCylindricalRealVertical, kProjectionFisheye}[trial % 3];
    TestProjector projector(type, motionOfTurn(kCamera, turn));
    // Inside out on purpose: the first sample replaces all four sides.
    RectInt32 expected = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const auto add = [&](PointReal pixel) {
      const auto [x, y] = projector.toCanvas(pixel);
      // The shift rounds down for negative values too: -1.5 pixels are -49152, and -49152 >> 15 is
      // -2.
      expected = boundingBox(expected, {x >> 15, y >> 15, x >> 15, y >> 15});
    };
    // The middle of the rectangle is a sample of its own, besides the grid.
    add({310, 235});
    // The bound runs one step past the edge so that the last row is sampled: y goes 448, then 480,
    // which min pulls back to 470.
    for (int y = 0; y < 470 + 32; y += 32) {
      for (int x = -10; x < 630 + 32; x += 32) add(toReal({std::min(x, 630), std::min(y, 470)}));
    }
    RectInt32 box;
    ASSERT_EQ(kvr_swp_Panorama4Projector_getBoundingRect(&projector, &box, {-10, 0, 630, 470}, 32), kOk);
    EXPECT_EQ(box, expected) << "trial " << trial;
  }
}

TEST(Projector, AMeshHoldsTheRoundedFramePositionOfEachVertex) {
  TestEnv env;
  Scoped<kvr_swp_Panorama4WarpMesh> mesh(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {-1200, -500, 900, 500}, 64), kOk);
  for (const auto type : {kProjectionPerspective, kProjectionCylindricalReal, kProjectionCylindricalRealVertical}) {
    TestProjector projector(type, motionOfTurn(kCamera, kTurn));
    ASSERT_EQ(kvr_swp_Panorama4Projector_setTransWarpMesh(&projector, &mesh, 6), kOk);
    for (int32_t row = 0; row < mesh.rows; ++row) {
      for (int32_t column = 0; column < mesh.columns; ++column) {
        const PointInt32 expected = projector.toFrame(toReal(mesh.gridPoint(column, row)));
        const PointReal vertex = mesh.row(row)[column];
        ASSERT_EQ(isValid(vertex), isValid(expected));
        // The vertex holds 1/64 pixels, six fraction bits. Rounding moves each coordinate by up to
        // 0.5, so the distance may reach 0.7071, the diagonal.
        ASSERT_TRUE(!isValid(vertex) || distance(vertex, toPixels(expected) * 64) < 0.71);
      }
    }
  }
  TestProjector fixedPoint(kProjectionMercator, kIdentityMotion);
  EXPECT_EQ(kvr_swp_Panorama4Projector_setTransWarpMesh(&fixedPoint, &mesh, 6), kErrorUnsupported);
}

TEST(Projector, TheDoubleConversionsAgreeWithTheFixedPointOnes) {
  const TestProjector projector(kProjectionCylindrical, kIdentityMotion);
  // Runs both variants on the same Q15 point. The two conversions to angles may differ by 0.002,
  // the two back to coordinates by half a pixel.
  const auto difference = [&](auto fixed, auto real, PointInt32 point) {
    return distance(toPixels(fixed(&projector.sphere, point)), toPixels(real(&projector.sphere, point)));
  };
  const PointInt32 pixel = toQ15(500, -90), angles = {20000, -9000};
  EXPECT_LT(difference(kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad,
                       kvr_swp_Panorama4ProjectorCylindrical_dstCoord2RadReal, pixel),
            0.002);
  EXPECT_LT(difference(kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad,
                       kvr_swp_Panorama4ProjectorCylindrical_srcCoord2RadReal, pixel),
            0.002);
  EXPECT_LT(difference(kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord,
                       kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoordReal, angles),
            0.5);
  EXPECT_LT(difference(kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoord,
                       kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoordReal, angles),
            0.5);
}

TEST(Projector, RefusesBadCamerasAndThenEveryOperation) {
  struct Case {
    int32_t type;
    SimulatedCamera camera;
  };
  for (const auto& [type, camera] : {Case{13, {}},
                                     {-1, {}},
                                     {5, {0, 0}},
                                     {1, {-4, 3}},
                                     {6, {50000, 50000}},
                                     {5, {4, 3, 0}},
                                     {5, {4, 3, 1e-3}},
                                     {5, {4, 3, 180}},
                                     {5, {4, 3, NAN}}}) {
    // The projector works before the refused init, so the kErrorState answers below show that the
    // former camera is not kept.
    TestProjector projector(kProjectionCylindrical, kIdentityMotion);
    EXPECT_EQ(kvr_swp_Panorama4Projector_init(&projector, Panorama4ProjectionType{type}, camera.width, camera.height,
                                              camera.viewAngle),
              kErrorArgument);
    PointInt32 point;
    EXPECT_EQ(kvr_swp_Panorama4Projector_setMvec(&projector, &kIdentityMotion), kErrorState);
    EXPECT_EQ(kvr_swp_Panorama4Projector_transF32(&projector, &point, {}), kErrorState);
  }
}

}  // namespace
