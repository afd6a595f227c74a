/*
 * Drives the stitcher through a Studio, which brings along canvas, heap and window, and looks at
 * the pixels drawn, the state of the canvas cells and the counters. Frames go in with a motion or
 * through a ready mesh. Immediate stitching draws them at once, deferred stitching leaves render
 * infos on the cells for stitchPartial and stitchAll, and coverage-only marks cells without
 * drawing. Other tests compare bytes between roads that must agree, such as workers against the
 * calling thread, and check what remains after refused cells, exhausted memory and extreme
 * motions.
 */
#include <cmath>

#include "concurrent/kvr_swp_parallel_executor.h"
#include "concurrent/kvr_swp_pel.h"
#include "panorama/canvas/tiles/render_sink.h"
#include "studio.h"
#include "support/failing_allocation.h"

namespace {

// A frame whose corner lies on a cell's corner touches one more column and row than it fills.
constexpr int kTouchedCells = (128 / kSide + 1) * (96 / kSide + 1);

// The grid reaches 64 pixels beyond the frame on each side, from -64 to 192 for a width of 128, so
// shifted frames still find vertices. The mesh has to carry kRenderMeshFractionBits, the precision
// meant for rendering.
struct ShiftMesh : Scoped<kvr_swp_Panorama4WarpMesh> {
  ShiftMesh(kvr_swp_Env* heap, PointInt32 size, const kvr_swp_Mvec8Real& motion = kIdentityMotion) : Scoped(heap) {
    kvr_swp_Panorama4WarpMesh_init(this, {-64, -64, size.x + 64, size.y + 64}, 32);
    kvr_swp_Panorama4WarpMesh_setMvec(this, motion.m.data(), kRenderMeshFractionBits);
  }
};

// Passes neither an executor nor a work queue, so no work is handed to other threads. The mesh
// lives until this returns.
LibraryStatus stitchThroughMesh(Studio& studio, const TestImage& frame, const kvr_swp_Image* mask = nullptr,
                                const kvr_swp_Image* maps = nullptr) {
  const ShiftMesh mesh(&studio.env, kFrameSize);
  return kvr_swp_Panorama4Stitcher_stitch2(&studio.stitcher, &mesh, &frame, mask, maps, true, nullptr, nullptr);
}

TEST(Stitcher, TurnedFramesOfAScenePaintThatSceneOnTheCylinder) {
  SimulatedCamera camera = {256, 192};
  // The colour depends on nothing but the direction, so all frames show one scene and each canvas
  // pixel has a known truth. Two waves of 50 around 128 keep the grey between 28 and 228.
  camera.scene = [](const Direction& d) {
    const double longitude = std::atan2(d.x, d.z), latitude = std::atan2(d.y, std::hypot(d.x, d.z));
    const auto grey = static_cast<uint8_t>(128 + 50 * std::sin(9 * longitude) + 50 * std::sin(11 * latitude));
    return SceneColour{grey, grey, grey};
  };
  for (const int32_t reduction : {1, 2}) {
    // A reduced canvas has fewer pixels to the radian, so the focal length shrinks along with the
    // window and its origin.
    const double f = camera.focalLength() / reduction;
    const TestImage window(448 / reduction, 96 / reduction, kFormat);
    const PointInt32 origin = PointInt32{-96, -48} / reduction;
    Studio studio({kStitchImmediate, kProjectionCylindricalReal, reduction, &window, origin, {256, 192}});
    for (const double yaw : {0.0, 0.5, 1.0}) {
      const Rotation turn = cameraRotation(yaw, 0.03, 0.04);
      const CameraFrame frame = camera.shoot(turn, kFormat);
      ASSERT_EQ(studio.stitch(&frame, motionOfTurn(camera, turn)), kOk);
    }
    for (int32_t y = 0; y < window.height; ++y) {
      for (int32_t x = 0; x < window.width; ++x) {
        // A canvas pixel over the focal length is longitude and latitude. The direction (sin, tan,
        // cos) has length 1 in the horizontal plane, so the scene's atan2 gives the same latitude
        // back without scaling to a unit vector.
        const PointReal angles = toReal(origin + PointInt32{x, y}) / f;
        const SceneColour truth = camera.scene({std::sin(angles.x), std::tan(angles.y), std::cos(angles.x)});
        ASSERT_NEAR(greyAt(window, x, y), truth.r, 5) << x << ", " << y;
      }
    }
  }
}

TEST(Stitcher, FramesMeetHalfwayBetweenTheirCentresAlsoAcrossTheFarMeridian) {
  const SimulatedCamera camera = {kFrameSize.x, kFrameSize.y};
  const TestImage dark = flatFrame(50), bright = flatFrame(200);
  // In the second round the bright frame's centre lies at pi + 0.05, which atan2 reports as 0.05 -
  // pi, so the two centres stand on either side of the cylinder's seam.
  for (const double meeting : {0.0, kPi - 0.1}) {
    const TestImage window(64, 32, kFormat);
    // Puts the longitude halfway between the two centres at column 48 of the window.
    const int32_t left = roundToInt32(meeting * camera.focalLength()) - 48;
    Studio studio({kStitchImmediate, kProjectionCylindricalReal, 1, &window, {left, -16}});
    ASSERT_EQ(studio.stitch(&bright, motionOfTurn(camera, cameraRotation(meeting + 0.15))), kOk);
    ASSERT_EQ(studio.stitch(&dark, motionOfTurn(camera, cameraRotation(meeting - 0.15))), kOk);
    // Column 2 shows the dark frame alone and column 56 the bright one alone, while column 30 is a
    // mixture of both.
    EXPECT_EQ(greyAt(window, 2, 16), 50);
    EXPECT_NEAR(greyAt(window, 30, 16), 160, 15);
    EXPECT_EQ(greyAt(window, 56, 16), 200);
  }
}

TEST(Stitcher, CountsTheCellsThatNoFrameHadCoveredAndHonoursItsRectangles) {
  const TestImage frame = flatFrame(90);
  Studio studio;
  // A clip of 10 by 10 pixels in the middle of the frame attaches no cell, and the call still
  // succeeds.
  studio.stitcher.clipRect = {50, 50, 60, 60};
  ASSERT_EQ(studio.stitch(&frame), kOk);
  EXPECT_EQ(studio.cells(), 0);
  EXPECT_EQ(studio.stitcher.newCellCount, 0);

  // The top-left corner is not looked at, so the last cell does not count.
  studio.stitcher.clipRect = {};
  // An empty clipRect means no clipping.
  ASSERT_EQ(studio.stitch(&frame), kOk);
  EXPECT_EQ(studio.cells(), kTouchedCells);
  EXPECT_EQ(studio.stitcher.newCellCount, kTouchedCells - 1);
  ASSERT_EQ(studio.stitch(&frame), kOk);
  // The same frame again: the 7 * 5 cells that the former stitch had covered no longer count as
  // new, the others still do.
  EXPECT_EQ(studio.stitcher.newCellCount, kTouchedCells - 1 - 7 * 5);

  const TestImage window(128, 96, kFormat);
  Studio windowed({.window = &window});
  // The rectangle may reach past the window, here down to 1000. It limits the drawing to columns
  // 32 to 63, so column 70 keeps the dark ground until the rectangle is taken away with nullptr.
  const RectInt32 current = {32, 0, 64, 1000};
  kvr_swp_Panorama4Stitcher_setCurrentRect(&windowed.stitcher, &current);
  ASSERT_EQ(windowed.stitch(&frame), kOk);
  EXPECT_EQ(greyAt(window, 40, 40), 90);
  EXPECT_LT(greyAt(window, 70, 40), 20);
  kvr_swp_Panorama4Stitcher_setCurrentRect(&windowed.stitcher, nullptr);
  ASSERT_EQ(windowed.stitch(&frame), kOk);
  EXPECT_EQ(greyAt(window, 70, 40), 90);
}

TEST(Stitcher, TheBoundaryRectFollowsTheReducedMotion) {
  const Studio studio({.reduction = 2});
  const kvr_swp_Mvec8Real motion = shiftBy(-40, 12);
  RectInt32 box;
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getBoundaryRect(&studio.stitcher, &box, &motion, {0, 0, 64, 48}), kOk);
  // Reduction 2 halves the shift to (-20, 6), and the box follows its inverse, 20 to the right and
  // 6 up. The rectangle itself is not halved: it keeps its size of 64 by 48.
  EXPECT_EQ(box, (RectInt32{20, -6, 84, 42}));
}

TEST(Stitcher, RowsAndCellsThatTheCanvasRefusesDoNotDisturbTheOthers) {
  TestImage frame(128, 96, kFormat);
  frame.fill([](int32_t, int32_t y, int) { return 20 + y; });
  Studio studio;
  // Leaves room for two cells side by side. The refusals are not passed on as an error, and the
  // grey 20 + 48 shows that the accepted cells still take the right frame row.
  studio.canvas.allowedRect = {32, 48, 64, 64};
  ASSERT_EQ(studio.stitch(&frame), kOk);
  EXPECT_EQ(studio.stitch(nullptr), kOk);
  EXPECT_EQ(studio.cells(), 2);
  EXPECT_EQ(studio.countCells([](const Studio::Cell& cell) { return cell.plane[0][0] == 20 + 48; }), 2);
}

TEST(Stitcher, DeferredCellsAreRenderedWithinTheBudgetThoseWithHolesFirst) {
  const TestImage frame = flatFrame(90);
  Studio studio({kStitchDeferred});
  // Without a frame the cells are made but nothing waits to be rendered.
  ASSERT_EQ(studio.stitch(nullptr), kOk);
  EXPECT_EQ(studio.cells(), kTouchedCells);
  EXPECT_EQ(studio.stitcher.pendingPartial, nullptr);

  ASSERT_EQ(studio.stitch(&frame), kOk);
  // A budget of 0 renders nothing: every touched cell still has its render infos afterwards.
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_stitchPartial(&studio.stitcher, 0), kOk);
  EXPECT_EQ(studio.cellsWithInfos(), kTouchedCells);
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_stitchAll(&studio.stitcher), kOk);
  EXPECT_EQ(studio.cellsWithInfos(), 0);

  kvr_swp_Panorama4Stitcher_clear(&studio.stitcher);
  ASSERT_EQ(studio.stitch(&frame), kOk);
  // The budget counts cells, so exactly five lose their infos. None of those five may be a full
  // cell, since cells with holes take their turn first.
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_stitchPartial(&studio.stitcher, 5), kOk);
  EXPECT_EQ(studio.cellsWithInfos(), kTouchedCells - 5);
  EXPECT_EQ(studio.countCells([](const Studio::Cell& cell) { return cell.state == kCellFull && !cell.renderInfos; }),
            0);
  // A negative budget sets no limit.
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_stitchPartial(&studio.stitcher, -1), kOk);
  EXPECT_EQ(studio.cellsWithInfos(), 0);

  // A shift of 500 pixels is more than five times the frame's height. The stitch itself is
  // accepted, but the stitchAll after it answers kErrorState.
  ASSERT_EQ(studio.stitch(&frame, shiftBy(0, -500)), kOk);
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_stitchAll(&studio.stitcher), kErrorState);
}

TEST(Stitcher, CoverageOnlyMarksTheCellsWellInsideAndDrawsNothing) {
  const TestImage frame = flatFrame(90);
  Studio studio({kStitchCoverageOnly});
  ASSERT_EQ(studio.stitch(&frame), kOk);
  // Fewer than the 7 * 5 that drop out of the count of new cells in the test above: this mode asks
  // cells to lie deeper inside the frame.
  EXPECT_EQ(studio.fullCells(), 6 * 4);
  EXPECT_EQ(studio.countCells([](const Studio::Cell& cell) { return cell.renderInfos || cell.state; }), 0);
}

TEST(Stitcher, AMaskAndColourMapsOfAnySizeSpanTheFrame) {
  const TestImage window(128, 96, kFormat), under = flatFrame(40), over = flatFrame(200);
  TestImage mask(8, 3, kFormatUint8);
  // Eight mask columns span 128 pixels, 16 each, so the zeros cover the left half of the frame.
  mask.fill([](int32_t x, int32_t, int) { return x < 4 ? 0 : 128; });
  // Two Q15 offsets for each channel, one for the upper and one for the lower half of the frame.
  // Values left out are 0.
  int32_t offsets[3][2] = {{10 * kQ15One, -10 * kQ15One}, {20 * kQ15One}, {-30 * kQ15One}};
  kvr_swp_Image maps[3] = {};
  for (int channel = 0; channel < 3; ++channel)
    kvr_swp_Image_init(&maps[channel], 1, 2, offsets[channel], kFormatInt32);

  Studio studio({.window = &window});
  ASSERT_EQ(stitchThroughMesh(studio, under), kOk);
  ASSERT_EQ(stitchThroughMesh(studio, over, &mask, maps), kOk);
  EXPECT_EQ(greyAt(window, 40, 20), 40);
  // Within the mask nothing of the 40 below remains: 200 with the upper offsets 10, 20 and -30
  // gives 210, 220 and 170. At row 60 the lower offset -10 gives 190.
  EXPECT_EQ(std::vector(&window.at(3 * 70, 20), &window.at(3 * 71, 20)), (std::vector<uint8_t>{210, 220, 170}));
  EXPECT_EQ(greyAt(window, 70, 60), 190);
  ASSERT_EQ(stitchThroughMesh(studio, over), kOk);
  // The mask kept the bright frame out of column 40 before. Now, without a mask, it joins the dark
  // one at equal weight: (40 + 200) / 2 = 120.
  EXPECT_EQ(greyAt(window, 40, 20), 120);
}

TEST(Stitcher, AZeroMaskAttachesNothingOnlyWhenAskedTo) {
  const TestImage frame = flatFrame(90), zeros = flatImage(0, {4, 4}, kFormatUint8);
  for (const bool skip : {false, true}) {
    Studio studio({kStitchDeferred});
    studio.stitcher.skipZeroMask = skip;
    ASSERT_EQ(stitchThroughMesh(studio, frame, &zeros), kOk);
    // With the switch on, the zero mask leaves nothing pending; with it off, the cells are queued
    // all the same.
    EXPECT_EQ(studio.stitcher.pendingPartial == nullptr, skip);
  }
}

// A canvas that is only drawn through may leave out the cells that take nothing of the current rectangle: the same
// bytes come out, turned, reduced or cylindrical, with the rectangle's edges across cells or along them.
TEST(Stitcher, CellsThatSampleNothingOfTheCurrentRectangleChangeNoByteWhenLeftOut) {
  constexpr PointInt32 kSize = {256, 192};
  const SimulatedCamera camera = {.width = kSize.x, .height = kSize.y};
  Random random;
  const TestImage frame(kSize.x, kSize.y, kFormatYvu420Semiplanar, random);
  const TestImage background(kSize.x, kSize.y, kFormatYvu420Semiplanar, random);
  const kvr_swp_Mvec8Real motions[] = {kIdentityMotion, shiftBy(37.5, -21.25), motionOfTurn(camera, pose(4, -3, 25)),
                                       motionOfTurn(camera, pose(-9, 2, -70))};
  // Two halves of the window, a small rectangle whose edges are no round numbers, and the whole
  // window, where nothing need be left out.
  const RectInt32 currentRects[] = {{0, 0, 128, 192}, {128, 0, 256, 192}, {70, 50, 90, 61}, {0, 0, 256, 192}};
  for (const Panorama4ProjectionType projection : {kProjectionPerspective, kProjectionCylindricalReal}) {
    for (const int32_t reduction : {1, 2}) {
      for (const kvr_swp_Mvec8Real& motion : motions) {
        for (const RectInt32& current : currentRects) {
          std::vector<uint8_t> drawn[2];
          int renderedCells[2];
          for (const bool skips : {false, true}) {
            TestImage window(kSize.x, kSize.y, kFormatYvu420Semiplanar);
            // The window starts with random content and is not blanked, so a pixel drawn or missed
            // by one of the two runs shows in the comparison.
            window.fill([&](int32_t x, int32_t y, int plane) { return greyAt(background, x, y) + plane; });
            Studio studio({.projection = projection,
                           .reduction = reduction,
                           .window = &window,
                           .windowOrigin = {-kSize.x / 2, -kSize.y / 2},
                           .frameSize = kSize,
                           .blanksWindow = false});
            ASSERT_EQ(studio.status, kOk);
            studio.stitcher.skipUnsampledCells = skips;
            kvr_swp_Panorama4Stitcher_setCurrentRect(&studio.stitcher, &current);
            ASSERT_EQ(studio.stitch(&frame, motion), kOk);
            // Indexed by the switch: 0 holds the run that renders every cell, 1 the run that
            // leaves some out.
            drawn[skips] = pixelsOf(window);
            renderedCells[skips] =
                studio.countCells([](const Studio::Cell& cell) { return cell.state != kCellNeverRendered; });
          }
          const std::string where = "projection " + std::to_string(projection) + ", reduction " +
                                    std::to_string(reduction) + ", rect left " + std::to_string(current.left);
          EXPECT_TRUE(drawn[true] == drawn[false]) << where;
          // The saving is demanded where the rectangle is narrower than the window. Without this
          // check the test would pass if nothing were ever left out.
          if (widthOf(current) < kSize.x) {
            EXPECT_LT(renderedCells[true], renderedCells[false]) << where;
          }
        }
      }
    }
  }
}

TEST(Stitcher, WorkersGiveTheSameBytesAsTheCallingThreadEvenWhenTheyRefuseWork) {
  // The order carries meaning: kSerial runs first and supplies the expected bytes, and road >=
  // kQueue below picks both queue roads.
  enum Road { kSerial, kExecutor, kTinyExecutor, kQueue, kStoppedQueue };
  constexpr PointInt32 kSize = {512, 416};  // More cells than are forked between two joins.
  Random random;
  const TestImage frame(kSize.x, kSize.y, kFormatYvu420Semiplanar, random), mask(9, 7, kFormatUint8, random);
  std::vector<uint8_t> expected;
  for (const Road road : {kSerial, kExecutor, kTinyExecutor, kQueue, kStoppedQueue}) {
    const TestImage window(kSize.x, kSize.y, frame.format);
    Studio studio({.window = &window, .frameSize = kSize});
    Scoped<kvr_swp_ParallelExecutor> executor(&studio.env);
    Scoped<kvr_swp_Pel> queue(&studio.env);
    const bool forks = road == kExecutor || road == kTinyExecutor;
    // The two executors differ in their last argument, 1024 against 4. The queue of kStoppedQueue
    // is handed over without init, so that road has to manage without workers.
    ASSERT_EQ(forks ? kvr_swp_ParallelExecutor_init(&executor, 3, road == kExecutor ? 1024 : 4) : kOk, kOk);
    ASSERT_EQ(road == kQueue ? kvr_swp_Pel_init(&queue) : kOk, kOk);

    const canvas::RenderSink sink(forks ? &executor : nullptr, road >= kQueue ? &queue : nullptr);
    for (const kvr_swp_Mvec8Real& motion : {shiftBy(0.5, 3), {{1, 0.02, -7, -0.02, 1, 5, 0, 0, 1}, {}}}) {
      const ShiftMesh mesh(&studio.env, kSize, motion);
      ASSERT_EQ(kvr_swp_Panorama4Stitcher_stitch2(&studio.stitcher, &mesh, &frame, &mask, nullptr, true,
                                                  sink.executor(), sink.workQueue()),
                kOk);
      // finish comes while the mesh of this round still exists, and before the window's bytes are
      // read.
      ASSERT_FALSE(failed(sink.finish(&studio.canvas)));  // A queue that is not running reports kWorkDropped.
    }
    if (road == kSerial) expected = pixelsOf(window);
    EXPECT_TRUE(pixelsOf(window) == expected) << "road " << road;
  }
}

TEST(Stitcher, RunningOutOfMemoryIsReportedAndLeavesNoCellHoldingTheFrame) {
  const TestImage frame = flatFrame(90);
  // A run without failures supplies the number of full cells that a successful run below has to
  // reach.
  Studio unhindered;
  ASSERT_EQ(unhindered.stitch(&frame), kOk);
  for (const auto mode : {kStitchImmediate, kStitchDeferred}) {
    failEachAllocation([&](const FailingAllocation& failure) {
      Studio studio({mode});
      LibraryStatus status = studio.status;
      if (status == kOk) {
        status = studio.stitch(&frame);
        // The statuses are merged bit by bit and then compared with kErrorMemory alone, so a
        // different error from either call would fail the test.
        status |= kvr_swp_Panorama4Stitcher_stitchPartial(&studio.stitcher, -1);
        // The second call takes up what a failed first one may have left waiting. Its status is
        // not looked at.
        kvr_swp_Panorama4Stitcher_stitchPartial(&studio.stitcher, -1);
      }
      // Success has to come with the full picture, and an error is accepted only if an allocation
      // was really made to fail.
      EXPECT_TRUE(status == kOk ? studio.fullCells() == unhindered.fullCells()
                                : failure.reached() && status == kErrorMemory);
      const auto holdsFrame = [](const Studio::Cell& cell) {
        // An empty render info may stay on a cell; one that has a plane or a successor would still
        // hold on to the frame.
        const auto* info = cell.renderInfos;
        return info && (info->plane[0] || info->next);
      };
      EXPECT_EQ(studio.countCells(holdsFrame), 0);
    });
  }
}

TEST(Stitcher, HostileMotionsEndWithAStatusAndStayInsideTheFrame) {
  const SimulatedCamera camera = {kFrameSize.x, kFrameSize.y};
  const TestImage frame = flatFrame(90);
  for (const auto projection : {kProjectionPerspective, kProjectionCylindrical, kProjectionFisheye}) {
    // Turns close to a quarter, a 3000-fold scale, a shift of 1e12, NaN and a matrix of zeros.
    // Either status is accepted; what counts is that the call comes back.
    for (const kvr_swp_Mvec8Real& motion : {motionOfTurn(camera, cameraRotation(1.4)),
                                            motionOfTurn(camera, cameraRotation(0, 1.57)),
                                            {{3000, 0, 1, 0, 3000, 1, 0, 0, 1}, {}},
                                            shiftBy(1e12, 0),
                                            shiftBy(NAN, 0),
                                            {}}) {
      Studio studio({kStitchImmediate, projection, 4});
      // Bounds the work to 24 by 24 canvas pixels, however far the motion spreads the frame.
      studio.stitcher.clipRect = {-12, -12, 12, 12};
      const LibraryStatus status = studio.stitch(&frame, motion);
      EXPECT_TRUE(status == kOk || status == kErrorGeneral);
    }
  }

  Studio unknown({.projection = Panorama4ProjectionType{13}}), empty({.frameSize = {0, 0}});
  // An unknown type is refused with kErrorArgument at the stitch, whereas a frame size of 0 fails
  // the setup already and the stitch after it answers kErrorState.
  EXPECT_EQ(unknown.stitch(&frame), kErrorArgument);
  EXPECT_EQ(empty.status, kErrorArgument);
  EXPECT_EQ(empty.stitch(&frame), kErrorState);
  Studio studio;
  // Called directly, stitch refuses a missing frame, unlike the Studio's stitch(nullptr) in the
  // tests above, which succeeds.
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_stitch(&studio.stitcher, nullptr, &kIdentityMotion, true), kErrorArgument);
}

}  // namespace
