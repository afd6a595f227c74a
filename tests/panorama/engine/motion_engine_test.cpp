/*
 * Pans a simulated camera over a scene and holds the motions that the engine reports against the
 * poses the frames were shot at, which are known exactly. Apart from the first test, which checks
 * the arithmetic of motions alone, a test sets up the camera in a SweepRig, calls start, feeds
 * frames with show, pan or detectMotion, and reads back status bits, key frames and motions. The
 * size of the frames is set before start, while param.flags and the refinement are changed after
 * it. Errors are angles in degrees, and a pose takes its yaw first.
 */
#include <gtest/gtest.h>

#include "panorama/engine/sweep_rig.h"

namespace {

using engine::Motion;

// The whole status of a frame whose motion came from the sensor. It is compared for equality, so
// no other bit may be set beside these two.
constexpr uint32_t kFromSensor = kEngineImageMotionFailed | kEngineMotionFromSensor;

// The engine's chains keep the solver's order: a x b goes through b first, and between(from, to) x from is to.
TEST(MotionEngine, ChainsInTheOrderOfTheProduct) {
  // The bottom rows are not 0, 0, 1 and the scales differ, so a x b and b x a send the point to
  // different places and a swapped order shows.
  const Motion a = {{1.1, 0.2, 30, -0.1, 0.9, -12, 1e-3, -2e-3, 1.5}, {0.1, 0.2, 0.3}};
  const Motion b = {{1, 0, 5, 0, 1, 7, 0, 0, 2}, {0.01, 0.02, 0.03}};
  const PointReal point = {95, 43}, expected = solver::mapped(a, solver::mapped(b, point));
  const Motion chain = engine::normalisedProduct(a, b);
  EXPECT_LT(squaredLength(solver::mapped(chain, point) - expected), 1e-20);
  // The product is scaled until the squares of its diagonal add up to 1. That changes no mapped
  // point, as a common factor drops out in the division. The angles are simply added: 0.3 + 0.03 =
  // 0.33.
  EXPECT_NEAR(chain.m[0] * chain.m[0] + chain.m[4] * chain.m[4] + chain.m[8] * chain.m[8], 1, 1e-15);
  EXPECT_NEAR(chain.angle[2], 0.33, 1e-15);

  const Motion step = engine::between(b, a);
  EXPECT_LT(squaredLength(solver::mapped(engine::normalisedProduct(step, b), point) - solver::mapped(a, point)), 1e-20);
  EXPECT_NEAR(step.angle[0], 0.09, 1e-15);
}

TEST(MotionEngine, MeasuresAHandHeldSweepOf120DegreesWithinOne) {
  // Lies past the last frame, 40, so the sensor slots stay as they were.
  constexpr int kNever = 1000;
  struct Case {
    const char* name;
    int firstSensorFrame;
    bool vertical;
    int32_t width;
  };
  // In a large frame the sensor's limit of 30 pixels is a small angle.
  for (const Case& test : {Case{"no sensor", kNever, false, 240}, Case{"sensor", 0, false, 400},
                           Case{"late sensor", 7, false, 240}, Case{"vertical", 0, true, 240}}) {
    SCOPED_TRACE(test.name);
    SweepRig rig;
    rig.camera = {.width = test.width, .height = test.width * 3 / 4, .noise = 2};
    ASSERT_EQ(rig.start(), kOk);
    for (int frame = 0; frame <= 40; ++frame) {
      // The late sensor starts when the camera has already turned 7 x 3 = 21 degrees, so its first
      // reading does not belong to the start of the sweep.
      if (frame == test.firstSensorFrame) rig.sensorSlots = {0};
      const double turn = frame * 3, sway = std::sin(frame * 0.4);
      const Rotation truth = test.vertical ? pose(sway, turn, sway) : pose(turn, sway, sway);
      rig.show(truth);
      // Status 0 means that the images gave the motion, also in the cases with a sensor.
      ASSERT_EQ(rig.sweep.param.status, 0u) << frame;
      ASSERT_LT(rig.trackingError(truth), 1) << frame;
    }
  }
}

TEST(MotionEngine, KeepsItsChainOfKeyframesThroughAFullTurnAndReusesItOnTheWayBack) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 320, 4);
  const int32_t keyframeCount = rig.engine().keyframes.size;
  // More than 25 key frames over 320 degrees puts them less than 13 degrees apart on average.
  EXPECT_GT(keyframeCount, 25);
  rig.pan(316, 240, 4);
  // The way back shows views that already have key frames, so the list must not grow.
  EXPECT_EQ(rig.engine().keyframes.size, keyframeCount);
  EXPECT_LT(rig.trackingError(pose(240)), 1.5);

  for (const Panorama4SelectedFrame& frame : rig.sweep.selected) {
    Motion global, chained;
    ASSERT_EQ(kvr_swp_Panorama4Engine_getMotion(&rig.sweep, &global, &frame.motionId), kOk);
    ASSERT_EQ(kvr_swp_Panorama4Engine_getChainedMotion(&rig.sweep, &chained, &frame.motionId), kOk);
    EXPECT_LT(rig.errorOf(global, rig.stillPoses[frame.id]), 2);
    EXPECT_NEAR(rig.errorOf(chained, rig.stillPoses[frame.id]), rig.errorOf(global, rig.stillPoses[frame.id]), 0.01);
  }
}

TEST(MotionEngine, Passes600FeaturelessFramesInBoundedMemoryAndThenTracksAgain) {
  for (const double noise : {0, 3}) {
    SCOPED_TRACE(noise);
    SweepRig rig;
    rig.camera = {.width = 96, .height = 72, .noise = noise, .scene = blankWall};
    ASSERT_EQ(rig.start(), kOk);
    for (int frame = 0; frame < 600; ++frame) rig.show(pose(0));
    EXPECT_LE(rig.engine().keyframes.size, noise > 0 ? 10 : 1);

    // Noise passes for features, so a base of noise is given up only when the view seems to have moved on.
    rig.camera.scene = texturedSphere;
    // After noise the camera comes from 60 degrees away, so that the old base is out of view;
    // without noise 2 degrees will do.
    rig.pan(noise > 0 ? -60 : -2, 0);
    Motion before, after, turn;
    kvr_swp_Panorama4Engine_outputMvec(&rig.sweep, &before);
    rig.pan(2, 20);
    kvr_swp_Panorama4Engine_outputMvec(&rig.sweep, &after);
    // Only the turn between the two readings is checked, since the jump from the wall to the
    // sphere gives the earlier motion no meaning of its own.
    engine::motionBetween(&turn, before, after);
    EXPECT_LT(rig.errorOf(turn, pose(20)), 0.5);
  }
}

TEST(MotionEngine, CrossesAFeaturelessStretchOnlyWithASensor) {
  for (const bool assisted : {false, true}) {
    SweepRig rig;
    rig.sensorSlots = {0};
    ASSERT_EQ(rig.start(), kOk);
    if (!assisted) rig.sweep.param.flags &= ~kEngineSensorAssist;
    rig.pan(0, 8);
    rig.camera.scene = blankWall;
    rig.pan(10, 14);
    EXPECT_EQ(rig.sweep.param.status, assisted ? kFromSensor : kEngineImageMotionFailed | kEngineMotionUnknown);
    rig.camera.scene = texturedSphere;
    rig.pan(16, 30);
    // The status clears in both cases, so it tells only that frames are matched again. Whether the
    // turn made before the blank wall is still right shows in the error below.
    EXPECT_EQ(rig.sweep.param.status, 0u);
    EXPECT_EQ(rig.trackingError(pose(30)) < 0.3, assisted);
  }
}

TEST(MotionEngine, MeasuresASweepOfABlankSceneByTheSensorAlone) {
  SweepRig rig;
  rig.sensorSlots = {0};
  rig.camera.scene = blankWall;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 88, 4);
  rig.camera.scene = texturedSphere;
  rig.pan(92, 120, 4);
  EXPECT_EQ(rig.sweep.param.status, 0u);
  // Holds only if the turn measured by the sensor is kept as the base when the images take over at
  // 92 degrees.
  EXPECT_LT(rig.trackingError(pose(120)), 0.3);
}

TEST(MotionEngine, BelievesASensorThatDisagreesByMoreThan30Pixels) {
  for (const double pixels : {27, 33}) {
    SweepRig rig;
    ASSERT_EQ(rig.start(), kOk);
    // The yaw that moves the centre of the image by exactly this many pixels, so the two cases lie
    // 3 pixels on either side of the limit.
    const double yaw = std::atan(pixels / rig.camera.focalLength()) / kDegree;
    // The camera stands still. The first reading agrees with it and gives the sensor its start;
    // the second claims a turn that the images do not show.
    for (const Rotation& sensed : {pose(0), pose(yaw)}) {
      ASSERT_EQ(kvr_swp_Panorama4_setSensorRotationMatrix(&rig.sweep, sensed.data(), 0), kOk);
      rig.show(pose(0));
    }
    EXPECT_EQ(rig.sweep.param.status, pixels > 30 ? kFromSensor : 0);

    Motion measured, sensed;
    kvr_swp_Panorama4Engine_outputMvec(&rig.sweep, &measured);
    // At 33 pixels the centre goes from 120 to 87, as the sensor says; at 27 it stays at 120, as
    // the images say.
    EXPECT_NEAR(engine::mapped(measured, {120, 90}).x, pixels > 30 ? 120 - pixels : 120, 0.1);
    kvr_swp_Panorama4Engine_outputSensorMvec(&rig.sweep, &sensed, 0, Panorama4EngineSensorReference::kFirstFrame);
    EXPECT_LT(rig.errorOf(sensed, pose(yaw)), 1e-3);
  }
}

TEST(MotionEngine, RefusesWhatItCannotUse) {
  SweepRig rig;
  kvr_swp_Panorama4Engine* front = &rig.sweep;
  Motion motion;
  EXPECT_EQ(kvr_swp_Panorama4Engine_init(front, 240, 180, Panorama4EngineVersion{3}, 61), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4Engine_outputMvec(front, &motion), kErrorState);

  ASSERT_EQ(rig.start(), kOk);
  EXPECT_EQ(kvr_swp_Panorama4Engine_setSensorRotationMatrix(front, pose(0).data(), kSensorSlotCount), kErrorArgument);
  // The last matrix has determinant 1 (1e9 x 1e-9 x 1) and is still no rotation, so testing the
  // determinant alone would let it through.
  for (const Matrix3& junk : {Matrix3{}, Matrix3{1, 0, 0, 0, NAN, 0, 0, 0, 1}, Matrix3{1e9, 0, 0, 0, 1e-9, 0, 0, 0, 1}})
    EXPECT_EQ(kvr_swp_Panorama4Engine_setSensorRotationMatrix(front, junk.data(), 0), kErrorArgument);
  // The refused readings must leave no trace: slot 0 still has no sensor motion to give.
  EXPECT_EQ(kvr_swp_Panorama4Engine_outputSensorMvec(front, &motion, 0, {}), kErrorUnsupported);

  rig.pan(0, 14);
  Panorama4EngineMotionId id;
  ASSERT_EQ(kvr_swp_Panorama4Engine_getCurMotionId(front, &id), kOk);
  ASSERT_EQ(kvr_swp_Panorama4Engine_end(front), kOk);
  // After the end no frame or perturbation is taken, but the motions already measured can still be
  // read.
  EXPECT_EQ(kvr_swp_Panorama4Engine_detectMotion(front, &rig.stills.at(0)), kErrorState);
  EXPECT_EQ(kvr_swp_Panorama4Engine_perturbStart(front, 240, 180, 1, 61), kErrorState);
  EXPECT_EQ(kvr_swp_Panorama4Engine_getMotion(front, &motion, &id), kOk);
  EXPECT_LT(rig.errorOf(motion, pose(14)), 0.2);
  EXPECT_NEAR(motion.angle[0] / kDegree, -14, 0.2);
  // One past the last key frame.
  id.keyframe = rig.engine().keyframes.size;
  EXPECT_EQ(kvr_swp_Panorama4Engine_getMotion(front, &motion, &id), kErrorGeneral);
}

TEST(MotionEngine, MakesNoKeyframeWhileItIsToldThatTheCameraMoves) {
  SweepRig rig(SweepRig::kTrackingOnly | kSweepReportMoving);
  rig.sweep.motionlessThreshold = 1000;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 16);
  // 16 degrees is further than the 12 at which a sweep otherwise gets its second key frame.
  EXPECT_EQ(rig.engine().keyframes.size, 1);
  int32_t velocity;
  kvr_swp_Panorama4Engine_getVelocity(&rig.sweep, &velocity);
  // The velocity is four times the shift from one frame to the next, as a Q15 fraction of the
  // frame's width.
  EXPECT_NEAR(velocity, 4 * std::tan(2 * kDegree) * rig.camera.focalLength() / rig.camera.width * kQ15One, 100);
  for (int frame = 0; frame < 5; ++frame) rig.show(pose(16));
  EXPECT_EQ(rig.engine().keyframes.size, 2);
}

TEST(MotionEngine, AsksForAStillOnATargetOnlyOnceTheSensorIsSteady) {
  SweepRig rig;
  rig.sensorSlots = {0, 1};
  // On a blank wall the images give no motion, so guidance and steadiness rest on the sensor.
  rig.camera = {.width = 64, .height = 48, .viewAngle = 80, .scene = blankWall};
  rig.sweep.engineGuideMode = Panorama4EngineGuideMode::kDense;
  rig.sweep.motionlessThreshold = 1000;
  ASSERT_EQ(rig.start(), kOk);
  rig.sweep.param.flags |= kEngineSensorRecords;
  rig.pan(0, 30, 5);
  int32_t velocity;
  ASSERT_EQ(kvr_swp_Panorama4Engine_getSensorVelocity(&rig.sweep, &velocity), kOk);
  EXPECT_NEAR(velocity, 4 * std::tan(5 * kDegree) * rig.camera.focalLength() / rig.camera.width * kQ15One, 20);
  EXPECT_TRUE(rig.sweep.param.status & kEngineNotSteady);

  // Three frames at rest are not enough; the fourth brings the still.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(rig.show(pose(30)), kNoStill);
  EXPECT_EQ(rig.show(pose(30)), 1);
}

// An angle of view that is too wide makes the images overstate every turn.
TEST(MotionEngine, RefinementPullsTheKeyframesToTheSensorRecords) {
  std::array<double, 2> errors;
  for (const bool refined : {false, true}) {
    SweepRig rig;
    rig.sensorSlots = {1};
    ASSERT_EQ(rig.start(), kOk);
    // Changed after start, so the engine goes on reckoning with 61. It overstates turns by about
    // tan 30.5 / tan 29 = 1.06, which makes nearly 64 degrees of 60.
    rig.camera.viewAngle = 58;
    rig.sweep.param.flags |= kEngineSensorRecords;
    rig.engine().refinement = refined;
    rig.pan(0, 60, 3);
    rig.camera.viewAngle = 61;
    errors[refined] = rig.trackingError(pose(60));
    EXPECT_EQ(rig.engine().sensorRecords.size, rig.engine().keyframes.size);
    // One solve for each key frame from the third on: five key frames would give 3.
    EXPECT_EQ(rig.sweep.param.solveGeneration, refined ? rig.engine().keyframes.size - 2 : 0);
  }
  EXPECT_GT(errors[0], 2);
  EXPECT_LT(errors[1], 0.5);
}

TEST(MotionEngine, AppliesTheWorkersSolveAlsoToKeyframesMadeSince) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 26);
  ASSERT_EQ(rig.engine().keyframes.size, 3);

  // A pair that puts the second key frame at 14 degrees, against the 12 that were tracked.
  const Motion pair = rig.trueMotion(pose(14));
  const Panorama4EngineV1PairRequest request = {1, 0};
  // The request has to be in the list before its result is drained, which takes it out again.
  ASSERT_EQ(kvr_swp_ArrayList_add(&rig.engine().pendingPairs, &request), kOk);
  ASSERT_EQ(
      engine::send(rig.sweep.param.resultQueue, &rig.env, kvr_swp_Panorama4MTTask_initSGAddImageResult, 0, 1, &pair),
      kOk);
  ASSERT_EQ(kvr_swp_Panorama4_drainResults(&rig.sweep), kOk);
  EXPECT_EQ(rig.engine().pendingPairs.size, 0);
  // Goes on tracking without waiting for the solve, so key frames may be made before its result is
  // applied.
  for (int yaw = 28; yaw <= 40; yaw += 2) {
    const CameraFrame frame = rig.camera.shoot(pose(yaw));
    ASSERT_EQ(kvr_swp_Panorama4Engine_detectMotion(&rig.sweep, &frame), kOk);
  }
  ASSERT_EQ(kvr_swp_Panorama4_stopWorker(&rig.sweep), kOk);
  EXPECT_EQ(rig.sweep.param.solveGeneration, 1);
  // The tracked 12 degrees and the pair's 14 meet at 13. All that hangs on the second key frame
  // moves along by 1, so the last frame, shot at 40, is now at 41.
  EXPECT_LT(rig.trackingError(pose(41)), 0.3);

  std::array<Motion, 2> stale = {kIdentityMotion, kIdentityMotion};
  // A result that comes too late is answered with kOk but changes nothing. Its identity motions
  // would otherwise lay the second key frame on the first.
  const Panorama4MTSolveResult late = {2, 0, stale.data()};
  EXPECT_EQ(kvr_swp_Panorama4Engine_acceptSolveMiLsmResult(&rig.sweep, &late), kOk);
  EXPECT_LT(rig.trackingError(pose(41)), 0.3);
}

TEST(MotionEngine, PerturbationCorrectsTheMotionsOfFurtherImages) {
  SweepRig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 40);
  // The first guess is off by 0.6 degrees of yaw, the second by half a degree about each of the
  // other two axes. Both poses lie within the sweep, so there are key frames to match.
  const std::array truths = {pose(7, 1), pose(31, -2, 1)}, guesses = {pose(7.6, 1), pose(31, -1.5, 0.5)};
  ASSERT_EQ(kvr_swp_Panorama4Engine_perturbStart(&rig.sweep, 480, 360, 2, 61), kOk);
  for (int32_t index = 0; index < 2; ++index) {
    const CameraFrame still = SimulatedCamera{.width = 480, .height = 360}.shoot(truths[index]);
    const Motion guess = rig.trueMotion(guesses[index]);
    ASSERT_EQ(kvr_swp_Panorama4Engine_perturbAddImage(&rig.sweep, &still, &guess, index), kOk);
    // With two images announced, index 2 is out of range. The refusal must not spoil the images
    // already added.
    EXPECT_EQ(kvr_swp_Panorama4Engine_perturbAddImage(&rig.sweep, &still, &guess, 2), kErrorArgument);
  }
  std::array<Motion, 2> refined;
  ASSERT_EQ(kvr_swp_Panorama4Engine_perturbEnd(&rig.sweep, refined.data()), kOk);
  for (int index = 0; index < 2; ++index) EXPECT_LT(rig.errorOf(refined[index], truths[index]), 0.25);
}

}  // namespace
