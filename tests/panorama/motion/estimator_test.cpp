/*
 * Tests the motion estimator from the first image to the reported motion. A simulated camera
 * shoots a view straight ahead and a turned one, and the known rotation gives the true place of
 * each pixel, against which the estimate is judged in pixels. The usual order is settings, init,
 * base image, added frame, output, and most failures come back as a status or as flags on the
 * estimator. Other tests give the same input to estimators that work along different paths and
 * demand identical pyramids and motions. The rest cover refused sizes, blank images and failing
 * allocations.
 */
#include "fixtures.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/motion/frame_step.h"
#include "support/failing_allocation.h"

namespace {

using Estimator = kvr_swp_MotionEstimator;

const Rotation kAhead = cameraRotation(0);
const SimulatedCamera kSmallCamera = {.width = 320, .height = 240, .noise = 2};

// An estimator preset for rotations with a robust fit. The presets are plain fields set at
// construction, so a test can replace them before it calls start.
struct RotationEstimator : Scoped<Estimator> {
  explicit RotationEstimator(kvr_swp_Env* heap) : Scoped(heap) {
    levelSolverType = MILsmType::kRotation;
    fitMethod = MotionEstimatorFitMethod::kRobust;
  }

  // A failed ASSERT leaves this method but not the calling test, which carries on with the failure
  // recorded.
  void start(const kvr_swp_Image& base) {
    ASSERT_EQ(kvr_swp_MotionEstimator_init(this, base.width, base.height), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator_setBaseImage(this, &base), kOk);
  }

  kvr_swp_Mvec8Real output() {
    kvr_swp_Mvec8Real result = {};
    EXPECT_EQ(kvr_swp_MotionEstimator_outputMvecReal(this, &result), kOk);
    return result;
  }

  // The output is read even if adding the frame failed, so one bad frame can show up as more than
  // one failure.
  kvr_swp_Mvec8Real measure(const kvr_swp_Image& frame) {
    EXPECT_EQ(kvr_swp_MotionEstimator_addImage(this, &frame), kOk);
    return output();
  }
};

// Of a motion from the view straight ahead.
double errorOf(const kvr_swp_Mvec8Real& measured, const SimulatedCamera& camera, const Rotation& rotation) {
  // The truth for a pixel of the base is found by taking its viewing direction in the view
  // straight ahead and asking where the turned camera sees that direction.
  return worstError(measured, camera.width, camera.height,
                    [&](PointReal pixel) { return camera.pixelOf(rotation, camera.directionOf(kAhead, pixel)); });
}

TEST(Estimator, FindsRotationsWithoutAPrediction) {
  TestEnv env;
  const SimulatedCamera camera = {.noise = 2};
  const CameraFrame base = camera.shoot(kAhead);
  RotationEstimator estimator(&env);
  // One estimator serves all four rotations. Starting it again must therefore drop the motion of
  // the round before, or the later cases would begin from a wrong prediction.
  for (const auto& [yaw, pitch, roll] : {Vector3{0.003, 0, 0}, {0.1, 0, 0}, {-0.1, 0.02, 0.01}, {0.04, -0.07, -0.03}}) {
    const Rotation rotation = cameraRotation(yaw, pitch, roll);
    estimator.start(base);
    const kvr_swp_Mvec8Real measured = estimator.measure(camera.shoot(rotation));
    EXPECT_LT(errorOf(measured, camera, rotation), 0.25) << yaw;
    // The picture moves against the camera, so the reported angle has the opposite sign to the
    // yaw.
    EXPECT_NEAR(measured.angle[0], -yaw, 1e-3);
    EXPECT_EQ(estimator.failureFlags, 0u);
    // Shares are fractions in Q15: 0.6 stands for about 19661 of 32768, and 0.8 for about 26214.
    EXPECT_GT(estimator.levelStatistics[0].trackedShare, kQ15One * 0.6);
    EXPECT_GT(estimator.levelStatistics[0].inlierShare, kQ15One * 0.8);
  }
}

TEST(Estimator, FollowsASweepThroughAChangeOfExposure) {
  TestEnv env;
  SimulatedCamera camera = kSmallCamera;
  RotationEstimator estimator(&env);
  // The base is set once and stays the first view. The motions to be found grow up to a yaw of 0.3
  // while the gain falls to 0.52, so brightness cannot be compared as it stands.
  estimator.start(camera.shoot(kAhead));
  for (int frame = 1; frame <= 6; ++frame) {
    camera.gain = 1 - 0.08 * frame;
    const Rotation rotation = cameraRotation(0.05 * frame, 0.004 * frame);
    EXPECT_LT(errorOf(estimator.measure(camera.shoot(rotation)), camera, rotation), 0.5) << frame;
  }
}

// A preview frame that is sampled at a fractional step lies a little off the still's grid. That offset is the same for
// every still and no fault of the tracking, so the second case's truth takes it in.
TEST(Estimator, AlignsAStillToItsPreviewFrame) {
  struct Case {
    int32_t previewWidth, stillWidth;
    double offset;  // In the preview's pixels.
  };
  // The first offset only lines up the pixels' centres. Steps of 1.25 are rounded down by 3/8 pixel on average, and a
  // reduction by three is centred on its second pixel.
  constexpr Case kCases[] = {{640, 1280, -0.25}, {400, 960, -3 / 8.0 - 400 / 960.0}};
  TestEnv env;
  const Rotation rotation = cameraRotation(0.012, -0.008, 0.005);
  for (const Case& test : kCases) {
    const SimulatedCamera preview = {.width = test.previewWidth, .height = test.previewWidth * 3 / 4, .noise = 2};
    const SimulatedCamera still = {
        .width = test.stillWidth, .height = test.stillWidth * 3 / 4, .viewAngle = 62, .noise = 2};
    RotationEstimator aligner(&env);
    aligner.levelSolverType = MILsmType::kRestrainedHomography;
    aligner.coarseMode = MotionEstimatorCoarseMode::kSkip;
    aligner.normalizeLevel0 = false;
    // Level 0 of the base is filled by hand below, and the levels above it have to be made from
    // that.
    aligner.rebuildBasePyramid = true;
    // Init takes the still's size because stills are what will be added. It has to come before the
    // shrinking, which writes into the base pyramid.
    ASSERT_EQ(kvr_swp_MotionEstimator_init(&aligner, still.width, still.height), kOk);
    const CameraFrame kept = preview.shoot(kAhead);
    const RectInt32 whole = boundsOf(&kept);
    // The step is in Q15. A preview of 400 pixels for a level 0 of 320 gives 400 * 32768 / 320 =
    // 40960, which is 1.25.
    const int32_t step = kept.width * kQ15One / aligner.basePyramid->width;
    ASSERT_EQ(kvr_swp_MotionEstimatorUtil_shrinkImage(aligner.basePyramid, &kept, &whole, step, nullptr), kOk);
    // A null image means that the base is already in the pyramid.
    ASSERT_EQ(kvr_swp_MotionEstimator_setBaseImage(&aligner, nullptr), kOk);
    const auto truth = [&](PointReal pixel) {
      // For the second case, level 0 pixel i is centred on still pixel 3i + 1 and was read from
      // preview pixel 1.25i - 3/8 on average. Put in terms of the still's pixel s, that is s * 400
      // / 960 - 400 / 960 - 3/8, the offset in the table.
      const PointReal inPreview = pixel * preview.width / still.width + PointReal{test.offset, test.offset};
      // The two cameras have view angles of their own, so the direction is taken with the
      // preview's and projected with the still's.
      return still.pixelOf(rotation, preview.directionOf(kAhead, inPreview));
    };
    EXPECT_LT(worstError(aligner.measure(still.shoot(rotation)), still.width, still.height, truth), 1) << still.width;
  }
}

TEST(Estimator, EverySettingFindsTheMotion) {
  using enum MotionEstimatorFitMethod;
  // What a setting is expected to give. The defaults describe a setting that works without
  // complaint, so a row names just what departs from them.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*configure)(Estimator&);
    double tolerance = 0.4;
    uint32_t flags = 0;
    LibraryStatus status = kOk;
  };
  const Case cases[] = {
      {"whole pixels", [](Estimator& e) { e.fitMethod = kInt; }, 1, kMotionUnreliable},
      {"weighted", [](Estimator& e) { e.fitMethod = kQ15; }},
      {"sampling", [](Estimator& e) { e.fitMethod = kSampling; }, 1, kMotionUnreliable, kErrorUnsupported},
      {"real", [](Estimator& e) { e.fitMethod = kReal; }, 0.4, kMotionUnreliable},
      {"multi-level", [](Estimator& e) { e.fitMethod = kMultiLevel; }},
      {"rigid", [](Estimator& e) { e.levelSolverType = MILsmType::kRigid; }, 4},
      {"homography", [](Estimator& e) { e.levelSolverType = MILsmType::kHomography; }},
      {"fixed point", [](Estimator& e) { e.levelSolverType = MILsmType::kRotationFixedPoint; }, 1},
      {"alignment", [](Estimator& e) { e.trackerKind = MotionEstimatorBlockKind::kAlignment; }, 0.1},
      {"matching", [](Estimator& e) { e.trackerKind = MotionEstimatorBlockKind::kRelativeMatching; }},
      {"unchained", [](Estimator& e) { e.chainCoarseSearch = false; }},
      {"tracked coarsest", [](Estimator& e) { e.coarseMode = MotionEstimatorCoarseMode::kTrack; }},
      {"band-pass", [](Estimator& e) { e.bandPassCoarsestLevel = true; }},
      {"contrast", [](Estimator& e) { e.contrastMode = true; }},
      {"low texture", [](Estimator& e) { e.scoreThreshold = 200 << 7; }, 0.4, kMotionLowTexture},
      {"few inliers", [](Estimator& e) { e.inlierShareScale = 5.1; }, 0.4, kMotionUnreliable},
      {"region",
       [](Estimator& e) {
         // The region leaves a margin of 30 columns and 20 rows on each side. The error is still
         // taken over the whole frame, so the motion is also judged where nothing was measured,
         // hence the wider tolerance.
         e.region = {30, 20, 290, 220}, e.levelSolverType = MILsmType::kHomography;
       },
       0.6},
      {"full resolution", [](Estimator& e) { e.shrinkRatio = 2, e.fullResolution.enabled = true; }},
  };
  TestEnv env;
  const Rotation rotation = cameraRotation(0.05, -0.02, 0.01);
  const CameraFrame base = kSmallCamera.shoot(kAhead), frame = kSmallCamera.shoot(rotation);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new estimator for each row keeps one setting from leaking into the next.
    RotationEstimator estimator(&env);
    test.configure(estimator);
    estimator.start(base);
    // Called directly and not through measure, which would count the unsupported method's status
    // as a failure.
    EXPECT_EQ(kvr_swp_MotionEstimator_addImage(&estimator, &frame), test.status);
    // Even when the fit is refused a motion must be there to read, and it must lie within the
    // row's tolerance.
    EXPECT_LT(errorOf(estimator.output(), kSmallCamera, rotation), test.tolerance);
    EXPECT_EQ(estimator.failureFlags, test.flags);
  }
}

TEST(Estimator, BandsFormatsAndReloadedFeaturesGiveTheSameMotion) {
  TestEnv env;
  TestExecutor executor(&env);
  const Rotation rotation = cameraRotation(0.08, 0.01);
  const CameraFrame base = kSmallCamera.shoot(kAhead), frame = kSmallCamera.shoot(rotation);
  const CameraFrame packed = kSmallCamera.shoot(rotation, kFormatYuv422Uyvy);
  // The second round switches on the band-pass and the full-resolution step together, so both also
  // go through the executor and through the saved block.
  for (const bool unusual : {false, true}) {
    RotationEstimator plain(&env), banded(&env), reloaded(&env);
    banded.executor = &executor;
    for (Estimator* estimator : {&plain, &banded, &reloaded}) {
      estimator->chainCoarseSearch = false;
      estimator->bandPassCoarsestLevel = estimator->fullResolution.enabled = unusual;
    }
    plain.start(base);
    banded.start(base);
    int32_t size = 0;
    // The size is asked for first, with the same last argument as the dump, so that the block fits
    // what is written.
    ASSERT_EQ(kvr_swp_MotionEstimator_getFeatDataSize(&plain, &size, true), kOk);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(kvr_swp_MotionEstimator_dumpFeatData(&plain, block.data(), true), kOk);
    // This estimator never sees the base image: it gets its size from init and its features from
    // the block.
    ASSERT_EQ(kvr_swp_MotionEstimator_init(&reloaded, 320, 240), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator_loadFeatData(&reloaded, block.data()), kOk);

    const kvr_swp_Mvec8Real expected = plain.measure(frame);
    // The comparison is exact, without a tolerance. In the plain round the banded estimator also
    // reads the frame in another pixel format, which must make no difference.
    EXPECT_EQ(banded.measure(unusual ? frame : packed).m, expected.m);
    EXPECT_EQ(reloaded.measure(frame).m, expected.m);
    EXPECT_EQ(pixelsOf(reloaded.basePyramid[3]), pixelsOf(plain.basePyramid[3]));
    // After init for 160 by 120 the block describes a base of the wrong size and must be refused.
    ASSERT_EQ(kvr_swp_MotionEstimator_init(&reloaded, 160, 120), kOk);
    EXPECT_EQ(kvr_swp_MotionEstimator_loadFeatData(&reloaded, block.data()), kErrorGeneral);
  }
}

// Without an executor a frame's luma plane is read in place and the first two levels are made in one pass; with one,
// the plane is copied and each level made in bands of its own.
TEST(Estimator, PyramidsReadInPlaceAreThoseMadeInPasses) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  struct Case {
    const char* name;
    void (*configure)(Estimator&);
  };
  const Case cases[] = {
      {"normalised", [](Estimator&) {}},
      {"as it is", [](Estimator& e) { e.normalizeLevel0 = false; }},
      {"through the contrast table", [](Estimator& e) { e.contrastMode = true; }},
      {"band-pass, no coarse search",
       [](Estimator& e) {
         e.bandPassCoarsestLevel = true;
         e.coarseMode = MotionEstimatorCoarseMode::kSkip;
       }},
  };
  // Odd sides from level 0 on, rows that are padded, and a region off the frame's corner.
  const TestImage base(330, 246, kFormatYvu420Semiplanar, random, 5);
  // Base and frame are unrelated noise, so the motion found means nothing; what counts is that
  // both estimators find the same.
  const TestImage frame(330, 246, kFormatYvu420Semiplanar, random, 5);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RotationEstimator inPlace(&env), inPasses(&env);
    inPasses.executor = &executor;
    for (Estimator* estimator : {&inPlace, &inPasses}) {
      // The region is 304 - 3 = 301 by 240 - 5 = 235 pixels, odd in both directions. With a shrink
      // ratio of 1 that is also the size of level 0.
      estimator->region = {3, 5, 304, 240};
      estimator->shrinkRatio = 1;
      test.configure(*estimator);
      ASSERT_EQ(kvr_swp_MotionEstimator_init(estimator, base.width, base.height), kOk);
      ASSERT_EQ(kvr_swp_MotionEstimator_setBaseImage(estimator, &base), kOk);
      EXPECT_EQ(kvr_swp_MotionEstimator_addImage(estimator, &frame), kOk);
    }
    // Fixes the number of levels first, so that the loop cannot pass by comparing too few.
    ASSERT_EQ(inPlace.levelCount, 4);
    for (int32_t level = 0; level < inPlace.levelCount; ++level) {
      EXPECT_EQ(pixelsOf(inPlace.basePyramid[level]), pixelsOf(inPasses.basePyramid[level])) << level;
      EXPECT_EQ(pixelsOf(inPlace.currentPyramid[level]), pixelsOf(inPasses.currentPyramid[level])) << level;
    }
    EXPECT_EQ(inPlace.contrastTable, inPasses.contrastTable);
    EXPECT_EQ(inPlace.output().m, inPasses.output().m);
  }
}

TEST(Estimator, AFrameShrunkOnceForAllGivesThePyramidsAndTheMotionOfTheFrame) {
  TestEnv env;
  Random random;
  struct Case {
    const char* name;
    int32_t factor;
    void (*configure)(Estimator&);
  };
  const Case cases[] = {
      {"normalised, its luma plane read in place", 1, [](Estimator&) {}},
      {"as it is, halved", 2, [](Estimator& e) { e.normalizeLevel0 = false; }},
      {"through the contrast table", 3, [](Estimator& e) { e.contrastMode = true; }},
      {"band-pass, one pixel of five", 5,
       [](Estimator& e) {
         e.bandPassCoarsestLevel = true;
         e.coarseMode = MotionEstimatorCoarseMode::kSkip;
       }},
  };
  const TestImage base(1650, 1230, kFormatYvu420Semiplanar, random, 5);
  // 1650 and 1230 can be divided by 1, 2, 3 and 5, so no factor leaves a partial pixel at the
  // edge; by 5 they give 330 by 246.
  const TestImage frame(1650, 1230, kFormatYvu420Semiplanar, random, 5);
  const RectInt32 whole = boundsOf(&frame);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RotationEstimator fromFrames(&env), fromLumas(&env);
    for (Estimator* estimator : {&fromFrames, &fromLumas}) {
      estimator->shrinkRatio = test.factor;
      estimator->targetPixelCount = 1;
      test.configure(*estimator);
      ASSERT_EQ(kvr_swp_MotionEstimator_init(estimator, frame.width, frame.height), kOk);
    }
    ASSERT_EQ(kvr_swp_MotionEstimator_setBaseImage(&fromFrames, &base), kOk);
    EXPECT_EQ(kvr_swp_MotionEstimator_addImage(&fromFrames, &frame), kOk);

    Scoped<kvr_swp_Image> baseLuma(&env), frameLuma(&env);
    ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&baseLuma, &base, &whole, test.factor), kOk);
    ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&frameLuma, &frame, &whole, test.factor), kOk);
    // The shrunk frame holds a pointer to the luma image, which has to outlive it, and the factor
    // by which that image was reduced.
    const motion::ShrunkFrame shrunkBase = {&baseLuma, test.factor}, shrunkFrame = {&frameLuma, test.factor};
    // Without this check the test could pass for nothing: a luma that is not level 0 is ignored
    // and the full frame read in its place.
    ASSERT_TRUE(kvr_swp_MotionEstimator_isLevel0(&fromLumas, shrunkFrame));
    // The next call fills the base pyramid from the luma, so setting a null base must take the
    // levels as they are and not make them again.
    fromLumas.rebuildBasePyramid = false;
    ASSERT_EQ(kvr_swp_MotionEstimator_buildFramePyramid(&fromLumas, fromLumas.basePyramid, &base, shrunkBase), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator_setBaseImage(&fromLumas, nullptr), kOk);
    // The frame's pixels are not read.
    const TestImage blank(frame.width, frame.height, kFormatYvu420Semiplanar);
    // The frame passed along is blank, so a path that fell back on its pixels would give other
    // levels than the first estimator has.
    EXPECT_EQ(kvr_swp_MotionEstimator_addShrunkImage(&fromLumas, &blank, shrunkFrame), kOk);

    ASSERT_GE(fromFrames.levelCount, 3);
    for (int32_t level = 0; level < fromFrames.levelCount; ++level) {
      EXPECT_EQ(pixelsOf(fromFrames.basePyramid[level]), pixelsOf(fromLumas.basePyramid[level])) << level;
      EXPECT_EQ(pixelsOf(fromFrames.currentPyramid[level]), pixelsOf(fromLumas.currentPyramid[level])) << level;
    }
    EXPECT_EQ(fromFrames.output().m, fromLumas.output().m);
  }
}

TEST(Estimator, TakesAShrunkFrameOnlyForTheLevel0ThatItWouldMake) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  // Reduced by 3 this is 330 by 246, and by 2 it is 495 by 369, so the two lumas below differ in
  // size.
  const TestImage frame(990, 738, kFormatYvu420Semiplanar, random, 5);
  const RectInt32 whole = boundsOf(&frame);
  Scoped<kvr_swp_Image> luma(&env), other(&env);
  ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&luma, &frame, &whole, 3), kOk);
  ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&other, &frame, &whole, 2), kOk);

  RotationEstimator reference(&env);
  reference.shrinkRatio = 3;
  ASSERT_EQ(kvr_swp_MotionEstimator_init(&reference, frame.width, frame.height), kOk);
  // Shows that the luma is accepted under matching settings, so each refusal below is due to the
  // one thing its row changes.
  ASSERT_TRUE(kvr_swp_MotionEstimator_isLevel0(&reference, {&luma, 3}));
  struct Case {
    const char* name;
    motion::ShrunkFrame shrunk;
    void (*configure)(Estimator&);
  };
  const Case cases[] = {
      {"no luma", {nullptr, 3}, [](Estimator&) {}},
      {"another factor", {&luma, 2}, [](Estimator&) {}},
      {"another size", {&other, 3}, [](Estimator&) {}},
      {"the frame itself", {&frame, 3}, [](Estimator&) {}},
      {"a region off the corner",
       {&luma, 3},
       [](Estimator& e) {
         // The luma was made from the whole frame, while level 0 would now begin at column 3.
         e.region = {3, 0, 990, 738};
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RotationEstimator estimator(&env);
    estimator.shrinkRatio = 3;
    test.configure(estimator);
    // Init comes after the row's settings, since the region has to be known when the levels are
    // laid out.
    ASSERT_EQ(kvr_swp_MotionEstimator_init(&estimator, frame.width, frame.height), kOk);
    EXPECT_FALSE(kvr_swp_MotionEstimator_isLevel0(&estimator, test.shrunk));
  }
  // An executor shrinks by another rule.
  reference.executor = &executor;
  EXPECT_FALSE(kvr_swp_MotionEstimator_isLevel0(&reference, {&luma, 3}));
  // Taken away again so that the reference builds its pyramid by the same rule as the estimator it
  // is compared with.
  reference.executor = nullptr;

  // What is not level 0 is left alone, and the frame read in its place.
  RotationEstimator fromFrame(&env);
  fromFrame.shrinkRatio = 3;
  fromFrame.start(frame);
  // Blackened so that reading it by mistake would show in the levels.
  std::fill(rowOf(&other, 0), rowOf(&other, other.height), 0);
  ASSERT_EQ(kvr_swp_MotionEstimator_buildFramePyramid(&reference, reference.basePyramid, &frame, {&other, 3}), kOk);
  for (int32_t level = 0; level < reference.levelCount; ++level)
    EXPECT_EQ(pixelsOf(reference.basePyramid[level]), pixelsOf(fromFrame.basePyramid[level])) << level;
}

TEST(Estimator, PredictsRefitsAndScoresAMotion) {
  TestEnv env;
  const Rotation rotation = cameraRotation(0.3);
  RotationEstimator estimator(&env);
  estimator.coarseMode = MotionEstimatorCoarseMode::kSkip;
  estimator.start(kSmallCamera.shoot(kAhead));
  // A turn of 0.3 is too far to track from no motion at all, and the coarse search is off. This
  // failure shows that the prediction below is what makes the second attempt succeed.
  EXPECT_GT(errorOf(estimator.measure(kSmallCamera.shoot(rotation)), kSmallCamera, rotation), 20);
  const kvr_swp_Mvec8Real guess = shiftBy(-100, 3);
  // Hands over the guess as the motion to start from; the first argument is left out.
  ASSERT_EQ(kvr_swp_MotionEstimator_setState(&estimator, nullptr, &guess), kOk);
  // A null frame means the one already held, so the same picture is measured again from the new
  // prediction.
  ASSERT_EQ(kvr_swp_MotionEstimator_addImage(&estimator, nullptr), kOk);
  EXPECT_LT(errorOf(estimator.output(), kSmallCamera, rotation), 0.5);

  kvr_swp_Mvec8Real refitted = {};
  // Fits another kind of motion to what has already been tracked, without a new frame. A
  // homography is less constrained than a rotation, which is why the tolerance is wider.
  ASSERT_EQ(kvr_swp_MotionEstimator_recalcMvec(&estimator, &refitted, MILsmType::kHomography), kOk);
  EXPECT_LT(errorOf(refitted, kSmallCamera, rotation), 1.5);
  kvr_swp_Mvec8F32 fixed;
  ASSERT_EQ(kvr_swp_MotionEstimator_outputMvec(&estimator, &fixed), kOk);
  // The fixed-point output is the real one times 32768, rounded to nearest.
  EXPECT_EQ(fixed.m[2], std::lround(estimator.output().m[2] * kQ15One));

  const auto difference = [&](const kvr_swp_Mvec8Real& m) {
    int32_t result = -1;
    EXPECT_EQ(kvr_swp_MotionEstimator_calcYDiff(&estimator, &result, &m, 1, 8, 3), kOk);
    return result;
  };
  // Applying the fitted motion must leave less than a quarter of the luma difference that remains
  // with no motion.
  EXPECT_LT(4 * difference(estimator.fittedMotions[1]), difference(kIdentityMotion));
  // A shift of 500 moves a picture 320 pixels wide completely off the other, so nothing overlaps
  // and a special value is returned.
  EXPECT_EQ(difference(shiftBy(500, 0)), kNoLumaDifference);
}

TEST(Estimator, ReadsFramesOfAnotherSizeOrRefusesThem) {
  TestEnv env;
  const Rotation rotation = cameraRotation(0.03);
  RotationEstimator estimator(&env);
  estimator.region = {40, 30, 280, 210};
  estimator.levelSolverType = MILsmType::kHomography;
  estimator.start(kSmallCamera.shoot(kAhead));
  // These frames are 2, 1.5 and 0.75 times the size given to init. The motion is reported in the
  // pixels of that size, so the error is taken with the small camera.
  for (const int32_t width : {640, 480, 240}) {
    const SimulatedCamera camera = {.width = width, .height = width * 3 / 4};
    EXPECT_LT(errorOf(estimator.measure(camera.shoot(rotation)), kSmallCamera, rotation), 1.5) << width;
  }
  const kvr_swp_Mvec8Real last = estimator.output();
  // A width of 640 means a scale of 2, at which the region would reach down to row 420, but there
  // are 200 rows.
  const TestImage tooLow(640, 200, kFormatUint8);
  EXPECT_EQ(kvr_swp_MotionEstimator_addImage(&estimator, &tooLow), kErrorArgument);
  // A refused frame is flagged as not estimated and leaves the last motion readable.
  EXPECT_EQ(estimator.failureFlags, kMotionNotEstimated);
  EXPECT_EQ(estimator.output().m, last.m);
  EXPECT_EQ(kvr_swp_MotionEstimator_setBaseImage(&estimator, &tooLow), kErrorArgument);
  // The refused base has replaced the good one, so there is nothing left to measure against.
  EXPECT_EQ(kvr_swp_MotionEstimator_addImage(&estimator, nullptr), kErrorState);
}

TEST(Estimator, CoarseSearchCorrectsAMotionOfAnyScale) {
  TestEnv env;
  Random random;
  const TestImage base(40, 30, kFormatUint8, random);
  const TestImage shifted =
      greyImage(40, 30, [&](int32_t x, int32_t y) { return base.at((x + 31) % 40, (y + 4) % 30); });
  // Used without init, as the coarse search is handed both images.
  Scoped<Estimator> estimator(&env);
  const auto search = [&](double predictedX) {
    // All entries carry a factor of 0.5, the last one included, so the motion is right only after
    // division by it: a prediction of 2 is stored as 1 and read back as 1 / 0.5.
    kvr_swp_Mvec8Real m = {{0.5, 0, 0.5 * predictedX, 0, 0.5, 0, 0, 0, 0.5}, {}};
    estimator.failureFlags = 0;
    EXPECT_EQ(kvr_swp_MotionEstimator_coarseSearch(&estimator, &m, &base, &shifted), kOk);
    return solver::mapped(m, {0, 0});
  };
  // The picture wraps round, and reading 31 columns on in a width of 40 equals a move of 9 to the
  // right; 4 rows on is a move of 4 up. From a prediction of 2 the correction is thus 7 and -4.
  EXPECT_EQ(search(2), (PointReal{9, -4}));
  EXPECT_EQ(estimator.coarseCorrection, (PointReal{7, -4}));
  // From 1 the correction would have to be 8, which lies beyond the default radius. With the
  // radius opened wide below, the same prediction succeeds.
  EXPECT_NE(search(1), (PointReal{9, -4}));
  EXPECT_EQ(search(20), (PointReal{20, 0}));
  estimator.coarseRadius = INT32_MAX;
  EXPECT_EQ(search(1), (PointReal{9, -4}));
  // With a threshold of 0 the match that was accepted above is rejected, so the prediction comes
  // back unchanged and the flag is set.
  estimator.coarseAcceptanceThreshold = 0;
  EXPECT_EQ(search(2), (PointReal{2, 0}));
  EXPECT_EQ(estimator.failureFlags, kMotionCoarseRejected);
}

TEST(Estimator, BlankTinyAndThinFramesGiveFlagsOrStatuses) {
  TestEnv env;
  // Two negative sides have a positive product, so the area alone does not show the fault. 24 by
  // 24 is 576 pixels and refused, while 25 by 24 and 600 by 1 have 600 and are accepted below.
  for (const auto& [width, height] : {std::pair{0, 0}, {-40, -40}, {24, 24}, {4000, 8}, {3, 4000}}) {
    RotationEstimator estimator(&env);
    EXPECT_EQ(kvr_swp_MotionEstimator_init(&estimator, width, height), kErrorArgument) << width;
    EXPECT_EQ(kvr_swp_MotionEstimator_setBaseImage(&estimator, nullptr), kErrorState);
  }
  for (const auto& [width, height] : {std::pair{160, 120}, {25, 24}, {600, 1}, {4, 800}, {1000, 20}}) {
    RotationEstimator estimator(&env);
    const TestImage blank(width, height, kFormatYvu420Semiplanar);
    estimator.start(blank);
    // With nothing to track the motion must stay the identity.
    EXPECT_LT(worstError(estimator.measure(blank), width, height, kIdentityMotion), 1e-9);
    int32_t code = -1;
    EXPECT_EQ(kvr_swp_MotionEstimator_getFailureCode(&estimator, &code), kOk);
    // A blank picture counts as a failure where the pyramid has more than one level; a single
    // level reports 0.
    EXPECT_EQ(code, estimator.levelCount > 1 ? 1 : 0) << width;
    estimator.failureReporting = false;
    EXPECT_EQ(kvr_swp_MotionEstimator_getFailureCode(&estimator, &code), kOk);
    EXPECT_EQ(code, 0);
  }
}

TEST(Estimator, EveryFailedAllocationIsReportedAndLeaksNothing) {
  const SimulatedCamera camera = {.width = 96, .height = 72};
  const CameraFrame frame = camera.shoot(kAhead);
  std::vector<uint8_t> block(1 << 17);
  TestEnv env;
  failEachAllocation([&](const FailingAllocation& failure) {
    RotationEstimator estimator(&env);
    estimator.fullResolution.enabled = true;
    // Statuses are gathered with a bitwise or and the calls go on after a failure, so each must
    // also cope with an estimator that an earlier one left incomplete.
    LibraryStatus status = kvr_swp_MotionEstimator_init(&estimator, 96, 72);
    status |= kvr_swp_MotionEstimator_setBaseImage(&estimator, &frame);
    status |= kvr_swp_MotionEstimator_dumpFeatData(&estimator, block.data(), true);
    // Loaded only after a complete dump, since otherwise the block may hold nothing usable.
    if (status == kOk) status = kvr_swp_MotionEstimator_loadFeatData(&estimator, block.data());
    status |= kvr_swp_MotionEstimator_addImage(&estimator, &frame);
    // Later calls may add errors of their own to the sum, so just the memory bits are compared:
    // set if an allocation was made to fail, clear if not.
    EXPECT_EQ(status & kErrorMemory, failure.reached() ? kErrorMemory : kOk);
  });
}

}  // namespace
