/*
 * Runs whole sweeps on simulated frames and checks which stills are chosen, how they are erased or
 * dropped, and which previews, panoramas and rotations come out. A test sets the sweep's options,
 * starts it and shows it poses through the rig, then compares the outcome with the poses that the
 * rig recorded. Rendering a panorama needs the stills back, so those tests call serveStills()
 * before start(). Much rests on the order of calls, because a frame is judged against the stills
 * selected before it.
 */
#include <gtest/gtest.h>

#include "panorama/engine/sweep_outputs/outputs.h"
#include "panorama/engine/sweep_outputs/placement.h"
#include "panorama/engine/sweep_rig.h"
#include "support/failing_allocation.h"
#include "support/test_image.h"

namespace {

using engine::Motion;

// In both cases the camera is where a still is due: kTaken requests it, while kMissed reports that
// the camera moves too fast for one.
constexpr uint32_t kTaken = kSweepPositionReached | kSweepStillRequested;
constexpr uint32_t kMissed = kSweepPositionReached | kSweepTooFast;

std::vector<uint32_t> selectedIds(const kvr_swp_Panorama4& sweep) {
  std::vector<uint32_t> ids;
  for (const Panorama4SelectedFrame& frame : sweep.selected) ids.push_back(frame.id);
  return ids;
}

// The mean difference between the luma of `area` of a panorama and the stills at their true places. A whole pixel out
// of place gives about 20.
double differenceFromScene(const SweepRig& rig, const kvr_swp_Image& image, const RectInt32& area, PointInt32 origin,
                           int32_t reduction = 1) {
  // A sampled pixel is traced into the first still, by id, that shows it, and the break counts it
  // once. `area` is in panorama coordinates, and `origin` is the panorama position of the image's
  // first pixel, so their difference indexes the image.
  kvr_swp_Panorama4Projector projector;
  kvr_swp_construct_Panorama4Projector(&projector, nullptr);
  double sum = 0;
  int count = 0;
  for (int32_t y = area.top; y < area.bottom; y += 3) {
    for (int32_t x = area.left; x < area.right; x += 3) {
      for (const auto& [id, rotation] : rig.stillPoses) {
        const Motion motion = rig.trueMotion(rotation);
        kvr_swp_Panorama4Projector_initReduced(&projector, rig.sweep.projectionType, rig.camera.width,
                                               rig.camera.height, rig.camera.viewAngle, &motion, reduction);
        PointInt32 seen;
        kvr_swp_Panorama4Projector_transF32(&projector, &seen, PointInt32{x, y} * kQ15One);
        // The projector gives Q15 pixels of the reduced frame. They are rounded to whole pixels
        // and scaled up to the full still, so 40 becomes 80 at a reduction of 2.
        seen = {roundShift(seen.x, kQ15Shift) * reduction, roundShift(seen.y, kQ15Shift) * reduction};
        if (!contains(boundsOf(&rig.stills.at(id)), seen.x, seen.y)) continue;
        sum += std::abs(rowOf(&image, y - origin.y)[x - origin.x] - rowOf(&rig.stills.at(id), seen.y)[seen.x]);
        ++count;
        break;
      }
    }
  }
  // Makes sure that the mean rests on enough points; with none, the division below would be 0 / 0.
  EXPECT_GT(count, 500);
  return sum / count;
}

TEST(Sweep, AsksForAStillEachTimeTheViewHasMovedOnByTheUseRatio) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  // The distance on the image is turned into an angle: 0.35 * 240 = 84 pixels at a focal length of
  // about 255 give 18.3 degrees. As the camera moves in steps of 2, stills are due at 0, 20, 40
  // and 60.
  const double spacing = std::atan(rig.sweep.spacing.useRatio * rig.camera.width / rig.camera.focalLength()) / kDegree;
  std::vector<int> taken;
  for (int yaw = 0; yaw <= 64; yaw += 2) {
    const int32_t id = rig.show(pose(yaw));
    EXPECT_EQ(rig.sweep.status, id == kNoStill ? 0 : kTaken);
    if (id == kNoStill) continue;
    EXPECT_EQ(id, std::ssize(taken));
    taken.push_back(yaw);
  }
  const int step = 2 * static_cast<int>(std::ceil(spacing / 2));
  EXPECT_EQ(taken, (std::vector{0, step, 2 * step, 3 * step}));

  // Nothing is new on the way back, nor on a slant that is in line with no still.
  rig.pan(60, 0, 4);
  // The slant ends nearly 29 degrees from still 0, well past the spacing, so distance alone would
  // have asked for a still.
  for (int i = 1; i <= 12; ++i) rig.show(pose(-2 * i, 1.3 * i));
  EXPECT_EQ(rig.sweep.selected.size, 4);
}

TEST(Sweep, WaitsAtAPositionUntilTheCameraIsSteady) {
  SweepRig rig;
  rig.sweep.motionlessThreshold = 2000;  // About 3 degrees in four frames.
  rig.sweep.tooFastThreshold = 6000;
  ASSERT_EQ(rig.start(), kOk);
  std::vector<uint32_t> statuses;
  for (const int yaw : {0, 4, 8, 12, 16, 20, 20, 20, 20, 20, 20, 20}) {
    rig.show(pose(yaw));
    statuses.push_back(rig.sweep.status);
  }
  // The camera stops at 20, where a still is due, but the first four frames at rest still count as
  // too fast, since speed is measured over several frames. The fifth gets the still, and the one
  // after it finds nothing new.
  EXPECT_EQ(statuses, (std::vector<uint32_t>{kTaken, 0, 0, 0, kSweepTooFast, kMissed, kMissed, kMissed, kMissed,
                                             kMissed, kTaken, 0}));
}

TEST(Sweep, WeighsTheCallersWishAgainstTheEnginesRequest) {
  using enum Panorama4EngineStillRequest;
  struct Case {
    int32_t wish;
    Panorama4EngineStillRequest request;
    bool selected, asked;
  };
  // -1 overrules the sweep's own choice but not kTakeNow. kKeepFrameOnly selects the frame without
  // asking for a still, even when the caller wishes for one.
  for (const Case& test : {Case{1, kNone, true, true}, Case{0, kNone, false, false}, Case{0, kSweepDecides, true, true},
                           Case{-1, kSweepDecides, false, false}, Case{-1, kTakeNow, true, true},
                           Case{-1, kKeepFrameOnly, true, false}, Case{1, kKeepFrameOnly, true, false}}) {
    SweepRig rig;
    ASSERT_EQ(rig.start(), kOk);
    rig.sweep.param.stillRequest = test.request;
    EXPECT_EQ(rig.show(pose(0), test.wish), test.asked ? 0 : kNoStill);
    EXPECT_EQ(rig.sweep.selected.size, test.selected);
    EXPECT_EQ(bool(rig.sweep.status & kSweepStillRequested), test.asked);
    RectInt32 bounds;
    EXPECT_EQ(kvr_swp_Panorama4_getBoundingRect(&rig.sweep, &bounds), kOk);
    // A frame that was kept without a still adds nothing to the panorama's bounds.
    EXPECT_EQ(isEmpty(bounds), !test.asked);
  }
}

TEST(Sweep, FollowsItsGuideInsteadOfTheDistances) {
  SweepRig rig;
  rig.sweep.guideMode = Panorama4GuideMode::kHorizontal;
  ASSERT_EQ(rig.start(), kOk);
  std::array<Matrix3, 4> targets;
  int32_t count;
  ASSERT_EQ(kvr_swp_Panorama4_getGuideRotationMatrix(&rig.sweep, &count, targets), kOk);
  ASSERT_EQ(count, 2);
  rig.pan(0, 40);
  // By distance the same pan would have taken three stills, at 0, 20 and 40; the guide has two
  // targets.
  ASSERT_EQ(rig.sweep.selected.size, 2);
  EXPECT_LT(degreesBetween(rig.stillPoses[1], targets[1]), 6);
}

TEST(Sweep, TakesBackOnlyItsLastSelectionAndCarriesOn) {
  SweepRig rig(SweepRig::kWithPreview);
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 20);
  ASSERT_EQ(selectedIds(rig.sweep), (std::vector{0u, 1u}));
  EXPECT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, 0), kErrorUnsupported);

  // Once before its stitch was asked for, and once with that under way.
  for (const int framesBetween : {0, 1}) {
    // The extra frame gets the stitch of still 1 under way before the erase.
    if (framesBetween) rig.show(pose(20));
    // The call reports kErrorState, yet the still is gone: one preview id remains, and showing the
    // same view again gives out id 1 anew, which also sets up the next round.
    EXPECT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, 1), kErrorState);
    EXPECT_EQ(rig.sweep.previewImages.ids.size, 1);
    EXPECT_EQ(rig.show(pose(20)), 1);
  }
}

TEST(Sweep, DropsFramesThatAddNothingWhenASolveHasTheCanvasRedrawn) {
  SweepRig rig(SweepRig::kWithPreview | kSweepEraseRedundant);
  rig.sweep.cellSide = 8;  // So that the cells which a frame covers only in part lie in its uncounted margin.
  rig.sweep.shrinkRatio = 1;
  rig.camera = {.width = 320, .height = 240};
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 20);
  rig.sweep.param.stillRequest = Panorama4EngineStillRequest::kTakeNow;
  // kTakeNow outranks the wish of -1, so all six frames are selected. They become ids 2 to 7
  // beside id 1 at the same pose, and ids 2 and 3 are the two that the caller wished for.
  for (int i = 0; i < 6; ++i) rig.show(pose(20), i < 2 ? 1 : -1);
  // Back to the sweep's own choice, so that the frames shown below, at a pose already covered, are
  // not selected as well.
  rig.sweep.param.stillRequest = Panorama4EngineStillRequest::kSweepDecides;
  ASSERT_EQ(rig.sweep.selected.size, 8);

  Scoped<kvr_swp_Image> preview(&rig.env);
  for (int round = 0; round < 2; ++round) {
    // Stands in for a solve that has moved the frames. The changed generation has the canvas
    // redrawn, and this is when redundant frames are found.
    ++rig.sweep.param.solveGeneration;
    const CameraFrame frame = rig.camera.shoot(pose(20));
    rig.show(pose(20));
    ASSERT_EQ(kvr_swp_Panorama4_getPreviewImage(&rig.sweep, &preview, &frame), kOk);
  }
  // Of the seven frames at one place, the two that the caller asked for stay, and at most the first one drawn.
  EXPECT_LE(rig.sweep.selected.size, 4);
  for (const uint32_t id : {0, 2, 3}) EXPECT_NE(kvr_swp_Panorama4_findSelectedFrame(&rig.sweep, id), nullptr);
  // The preview's list has to lose the same ids in the same order as the selection.
  EXPECT_TRUE(std::ranges::equal(rig.sweep.previewImages.ids, selectedIds(rig.sweep)));
}

TEST(Sweep, RendersThePanoramaThatTheCameraSaw) {
  SweepRig rig;
  rig.serveStills();
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 60, 4);
  RectInt32 bounds, clip;
  ASSERT_EQ(kvr_swp_Panorama4_getBoundingRect(&rig.sweep, &bounds), kOk);
  ASSERT_EQ(kvr_swp_Panorama4_getClippingRect(&rig.sweep, &clip), kOk);
  EXPECT_TRUE(contains(bounds, clip));
  EXPECT_GE(widthOf(clip), 384);
  EXPECT_GE(heightOf(clip), 128);

  TestImage whole(widthOf(bounds), heightOf(bounds), SweepRig::kFormat);
  // Without a rectangle the whole bounds are rendered, so the image's first pixel is the corner of
  // `bounds`.
  ASSERT_EQ(kvr_swp_Panorama4_outputImage(&rig.sweep, &whole, nullptr), kOk);
  EXPECT_LT(differenceFromScene(rig, whole, clip, {bounds.left, bounds.top}), 8);

  // Insets of 10, 6, 4 and 8 pixels move the window's edges off the cell grid, so cells are cut on
  // every side.
  const RectInt32 offCells = {clip.left + 10, clip.top + 6, clip.right - 4, clip.bottom - 8};
  TestImage part(widthOf(offCells), heightOf(offCells), SweepRig::kFormat);
  ASSERT_EQ(kvr_swp_Panorama4_outputImage(&rig.sweep, &part, &offCells), kOk);
  EXPECT_LT(differenceFromScene(rig, part, offCells, {offCells.left, offCells.top}), 8);
  EXPECT_EQ(rig.stillsOnLoan, 0);
}

TEST(Sweep, RendersThroughAFinalImageMakerAndReportsItsProgress) {
  SweepRig rig(SweepRig::kTrackingOnly | kSweepColourCorrection);
  rig.serveStills();
  std::vector<int32_t> progress;
  rig.sweep.progress = {&progress,
                        [](void* user, int32_t done) { static_cast<std::vector<int32_t>*>(user)->push_back(done); }};
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 40, 4);
  RectInt32 bounds;
  ASSERT_EQ(kvr_swp_Panorama4_getBoundingRect(&rig.sweep, &bounds), kOk);

  TestImage window(widthOf(bounds), heightOf(bounds), SweepRig::kFormat);
  RectInt32 clip = bounds;
  ASSERT_EQ(kvr_swp_Panorama4_outputImage2(&rig.sweep, &window, &clip), kOk);
  EXPECT_TRUE(contains(boundsOf(&window), clip));
  // On return the rectangle is relative to the window, while differenceFromScene() wants panorama
  // coordinates, so the corner of `bounds` is added back.
  EXPECT_LT(differenceFromScene(rig, window, translated(clip, bounds.left, bounds.top), {bounds.left, bounds.top}), 16);
  // Looked at before the second render, whose reports go into the same vector and would break the
  // sorted order.
  EXPECT_TRUE(progress.size() > 4 && std::ranges::is_sorted(progress) && progress.back() == kQ15One);

  Scoped<kvr_swp_Image> fitted(&rig.env);
  ASSERT_EQ(kvr_swp_Panorama4_outputImage2(&rig.sweep, &fitted, nullptr), kOk);
  // With no rectangle given, the library picks the size itself, which may differ from the bounds
  // by up to 64 pixels.
  EXPECT_NEAR(fitted.width, widthOf(bounds), 64);
  EXPECT_NEAR(fitted.height, heightOf(bounds), 64);
  EXPECT_GT(rowOf(&fitted, fitted.height / 2)[fitted.width / 2], 16);
  EXPECT_EQ(rig.stillsOnLoan, 0);
}

TEST(Sweep, DrawsNothingFromFramesThatNobodyKept) {
  SweepRig rig(kSweepOwnPreview);
  ASSERT_EQ(rig.start(), kOk);
  rig.show(pose(0));
  int32_t state = 0;
  // The still selected at pose 0 is first needed now, for the preview. With neither shrunken
  // copies nor callbacks there is nowhere to get it from, so this frame reports the error. The one
  // after it is accepted again.
  EXPECT_EQ(rig.tryToShow(pose(2), &state), kErrorState);
  rig.show(pose(4));
  TestImage out(64, 64, SweepRig::kFormat);
  EXPECT_EQ(kvr_swp_Panorama4_outputImage(&rig.sweep, &out, nullptr), kErrorState);
}

TEST(Sweep, ItsOwnPreviewShowsTheSceneWhicheverWayItGetsTheFrames) {
  // The first set of flags keeps shrunken copies of the frames; the second has none and must fetch
  // the stills through the callbacks.
  for (const uint32_t flags : {SweepRig::kWithPreview, uint32_t{kSweepOwnPreview}}) {
    SweepRig rig(flags | kSweepFixedPreviewOrigin | kSweepIncrementalPreview);
    rig.serveStills();
    ASSERT_EQ(rig.start(), kOk);
    TestImage preview(400, 160, SweepRig::kFormat);
    for (int yaw = 0; yaw <= 88; yaw += 4) {
      rig.show(pose(yaw));
      // Shot with the seed that show() has just used, so the preview gets the same picture as the
      // sweep did.
      const CameraFrame frame = rig.camera.shoot(pose(yaw));
      ASSERT_EQ(kvr_swp_Panorama4_getPreviewImage(&rig.sweep, &preview, &frame), kOk);
    }
    // The current frame and its outline have passed over this part, and must have left no trace.
    const auto [window, scale] = rig.sweep.lastWindow;
    // The comparison below allows for the shrink ratio of 2 and no further reduction, so the
    // window has to show the canvas at its own size.
    ASSERT_EQ(scale, 1);
    const RectInt32 passed = {window.left + 16, window.top + 28, window.left + 180, window.top + 100};

    EXPECT_LT(differenceFromScene(rig, preview, passed, {window.left, window.top}, 2), 19);
    for (int32_t y = 0; y < preview.height; ++y)
      ASSERT_EQ(std::count(rowOf(&preview, y), rowOf(&preview, y) + 160, 255), 0);
  }
}

TEST(Sweep, ItsOwnPreviewOutlinesTheGuidesTargetsAndKeepsToTheCanvasLimits) {
  SweepRig rig(SweepRig::kWithPreview);
  rig.sweep.guideMode = Panorama4GuideMode::kHorizontal;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 28, 4);
  const CameraFrame frame = rig.camera.shoot(pose(28));
  TestImage preview(400, 160, SweepRig::kFormat);
  ASSERT_EQ(kvr_swp_Panorama4_getPreviewImage(&rig.sweep, &preview, &frame), kOk);
  // Only a target's outline has this colour. The middle row crosses both sides of both targets.
  const uint8_t* chroma = rowOf(&preview, preview.height / 4, 1);
  int outlines = 0;
  // Chroma bytes come in pairs, hence the step of 2. Row 160 / 4 = 40 of the chroma plane belongs
  // to luma row 80, the middle, and two targets with two sides each make 4.
  for (int32_t x = 0; x < preview.width; x += 2) outlines += chroma[x] == 255 && chroma[x + 1] == 0;
  EXPECT_EQ(outlines, 4);

  for (const int32_t limit : {0, 160}) {
    // A limit of 0 means no limit, so the fitted preview may grow wider than 160.
    rig.sweep.canvas.maxWidth = rig.sweep.canvas.maxHeight = limit;
    Scoped<kvr_swp_Image> fitted(&rig.env);
    ASSERT_EQ(kvr_swp_Panorama4_getPreviewImage(&rig.sweep, &fitted, &frame), kOk);
    EXPECT_EQ(fitted.width > 160, limit == 0) << fitted.width;
  }
}

TEST(Sweep, ItsBaseMotionCentresThePanorama) {
  struct Case {
    Panorama4ProjectionType projection;
    uint32_t flags;
    std::vector<Rotation> poses;
    Rotation centre;
  };
  // Centres are the middle between the extremes, not a mean: headings 0, 2 and 30 give 15, and
  // tilts 0, 9 and -3 give 3. The expected headings also lie on multiples of 5 degrees: 10 and 42
  // have their middle at 26 and give 25, 31 and 51 give 40 instead of 41. The second cylinder's
  // tilts of 4 and 8 are left alone because it lacks kSweepLevelTilt.
  const std::vector<Case> cases = {
      {kProjectionCylindrical, 0, {pose(40), pose(80)}, pose(0)},
      {kProjectionCylindrical, kSweepRecentre, {pose(170, 4), pose(-170, 8)}, pose(180)},
      {kProjectionMercator, kSweepRecentre | kSweepLevelTilt, {pose(10, 4), pose(42, 8)}, pose(25, 6)},
      {kProjectionPerspective, kSweepRecentre, {pose(0), pose(2, 9), pose(30, -3)}, pose(15, 3)},
      {kProjectionFisheye, kSweepRecentre, {pose(31, 0), pose(51, 0)}, pose(40)},
  };
  for (const Case& test : cases) {
    SweepRig rig(test.flags);
    rig.sweep.projectionType = test.projection;
    ASSERT_EQ(rig.start(), kOk);
    for (const Rotation& rotation : test.poses) {
      // Selects a frame for the motion added next; the loaded motion then decides where it lies,
      // not the pose shown here.
      rig.show(pose(0), 1);
      const Motion motion = rig.trueMotion(rotation);
      kvr_swp_ArrayList_add(&rig.sweep.loadedMotions, &motion);
    }
    Motion base;
    ASSERT_EQ(kvr_swp_Panorama4_calcBaseMvec(&rig.sweep, &base), kOk);
    // The base motion has to bring the expected centre straight ahead, so the product of the two
    // must come out as no rotation.
    EXPECT_LT(rig.errorOf(engine::normalisedProduct(rig.trueMotion(test.centre), base), pose(0)), 0.01)
        << test.projection;
  }
}

TEST(Sweep, RecentringKeepsALevelledPanoramaLevel) {
  SweepRig rig(kSweepRecentre | kSweepUseInitialMotion);
  ASSERT_EQ(rig.start(), kOk);
  kvr_swp_Panorama4_setInitialRotationMatrix(&rig.sweep, solver::transposed(pose(0, 20)));
  // Stills are forced at yaw 0 and 40 and declined in between, which puts the middle at 20.
  for (int yaw = 0; yaw <= 40; yaw += 4) rig.show(pose(yaw, 20), yaw % 40 == 0 ? 1 : -1);
  Motion base;
  ASSERT_EQ(kvr_swp_Panorama4_calcBaseMvec(&rig.sweep, &base), kOk);
  // The heading turns back by the middle, 20 degrees, while the tilt of 20 from the initial
  // rotation stays in the base motion.
  EXPECT_LT(rig.errorOf(base, pose(-20, 20)), 0.01);
}

TEST(Sweep, ReportsTheRotationsOfItsFrames) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 30);
  Matrix3 rotation;
  // The pan takes stills at 0 and 20 and ends at 30. Id -1 means the latest frame, and the
  // relative rotation of still 1 leads from it to that frame: 30 - 20 = 10.
  for (const auto& [id, relative, yaw] :
       {std::tuple(-1, false, 30), std::tuple(1, false, 20), std::tuple(1, true, 10)}) {
    ASSERT_EQ(kvr_swp_Panorama4_getRotationMatrix(&rig.sweep, &rotation, id, relative), kOk);
    EXPECT_LT(degreesBetween(rotation, pose(yaw)), 0.3);
  }
  EXPECT_EQ(kvr_swp_Panorama4_getRotationMatrix(&rig.sweep, &rotation, 2, false), kErrorNotFound);
}

TEST(Sweep, HandsANewAngleOfViewToItsEstimator) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  double angle;
  ASSERT_EQ(kvr_swp_Panorama4_setAngleOfViewDegree(&rig.sweep, 70), kOk);
  ASSERT_EQ(kvr_swp_Panorama4_getAngleOfViewDegree(&rig.sweep, &angle), kOk);
  EXPECT_EQ(angle, 70);
  // Reading the angle back would not show whether tracking uses it, so the engine's estimator is
  // checked too.
  EXPECT_EQ(rig.engine().frameEstimator.viewAngle, 70);
}

TEST(Sweep, StartsAfreshAtEachInit) {
  SweepRig rig(SweepRig::kWithPreview);
  int32_t state = 0;
  EXPECT_EQ(rig.tryToShow(pose(0), &state), kErrorState);
  // The second round starts with stills and a tracked position left from the first. Ids that begin
  // at 0 again and a small error show that init dropped both.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(rig.start(), kOk);
    rig.pan(0, 22);
    EXPECT_EQ(selectedIds(rig.sweep), (std::vector{0u, 1u}));
    EXPECT_LT(rig.trackingError(pose(22)), 0.3);
  }
}

TEST(Sweep, ReportsEachFailedAllocationAndLeaksNothing) {
  const SimulatedCamera camera = {.width = 96, .height = 72};
  std::vector<CameraFrame> frames;
  // Shot once, outside the runs, so that making the frames is not among the allocations that fail.
  for (int yaw = 0; yaw <= 15; yaw += 5) frames.push_back(camera.shoot(pose(yaw)));

  failEachAllocation([&](const FailingAllocation& failure) {
    // Built inside the run, so each one starts from nothing and has freed its sweep before the
    // next begins.
    SweepRig rig(SweepRig::kWithPreview | kSweepEraseRedundant);
    rig.camera = camera;
    LibraryStatus status = rig.start();
    for (const CameraFrame& frame : frames) {
      // Wish 1 for the second frame: the poses end at 15 degrees, short of the spacing of about
      // 18, so the sweep would not select another frame by itself.
      int32_t state = &frame == &frames[1];
      status |= kvr_swp_Panorama4_addImage(&rig.sweep, &frame, &state);
      // Even when the call fails, an id that it hands out must belong to a frame that is really
      // selected.
      EXPECT_TRUE(state == kNoStill || kvr_swp_Panorama4_findSelectedFrame(&rig.sweep, state));
      // A new generation has the canvas redrawn, which brings the dropping of redundant frames
      // into the run.
      rig.sweep.param.solveGeneration = 1;
    }
    // The worker may fail after the last frame was added, so its status is collected here before
    // the check. Statuses are joined with OR, which is why the memory error is looked for with a
    // mask.
    status |= kvr_swp_Panorama4_stopWorker(&rig.sweep);
    if (failure.reached()) {
      EXPECT_EQ(status & kErrorMemory, kErrorMemory);
    } else {
      EXPECT_EQ(status, kOk);
    }
  });
}

}  // namespace
