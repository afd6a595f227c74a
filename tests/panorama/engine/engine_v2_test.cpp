/*
 * Drives a whole sweep through the second engine with frames from a simulated camera whose true
 * poses are known, and compares tracking, stills and refined motions with that truth. A frame goes
 * in through the rig, which returns the id of the still it became or kNoStill; ending the sweep
 * then refines the stills. A worker computes pairs of stills in the background, so a test stops it
 * before looking at views or pairs. The tests also cover erasing, wrong angles of view, refused
 * input and failed allocations.
 */
#include "panorama/engine/version2/engine_v2.h"

#include <gtest/gtest.h>

#include "panorama/engine/sweep_outputs/outputs.h"
#include "panorama/engine/sweep_outputs/perturbation.h"
#include "panorama/engine/sweep_outputs/results.h"
#include "panorama/engine/sweep_rig.h"
#include "support/failing_allocation.h"

namespace {

struct Rig : SweepRig {
  Rig() {
    version = Panorama4EngineVersion::kVersion2;
    sensorSlots = {0, 1};
    camera = {.width = 160, .height = 120};
  }

  // Once the worker has caught up.
  kvr_swp_Panorama4Engine2& inner() {
    // The cast holds because the constructor fixes the version. Stopping the worker first keeps it
    // from changing the lists while a test reads or overwrites them, and a repeated stop must
    // succeed too, since tests call this several times.
    auto& engine = static_cast<kvr_swp_Panorama4EngineV2*>(sweep.engine)->inner;
    EXPECT_EQ(kvr_swp_Panorama4Engine2_stopWorker(&engine), kOk);
    return engine;
  }
};

TEST(EngineV2, TracksASweepAndAsksForAStillEvery17Degrees) {
  Rig rig;
  rig.serveStills();
  ASSERT_EQ(rig.start(), kOk);
  for (int frame = 0; frame <= 24; ++frame) {
    const Rotation truth = pose(frame * 3, std::sin(frame * 0.4), std::sin(frame * 0.3));
    // Frames are 3 degrees apart, so the first one past 17 degrees is the sixth, at 18. Frame 24
    // at 72 degrees thus becomes still 4.
    EXPECT_EQ(rig.show(truth), frame % 6 == 0 ? frame / 6 : kNoStill) << frame;
    ASSERT_LT(rig.trackingError(truth), 0.01);
  }
  Panorama4EngineMotionId id;
  // The -1 keeps this frame from becoming a still, although it is 23 degrees past the last one.
  // The frame at 96 therefore still gets id 5 below.
  rig.show(pose(95), -1);
  EXPECT_EQ(kvr_swp_Panorama4Engine_getCurMotionId(&rig.sweep, &id), kErrorUnsupported);

  // The render takes the worker's pairs, before the end too.
  Scoped<kvr_swp_Image> panorama(&rig.env);
  ASSERT_EQ(kvr_swp_Panorama4_outputImage2(&rig.sweep, &panorama, nullptr), kOk);
  EXPECT_GT(panorama.width, 2 * rig.camera.width);
  EXPECT_EQ(rig.show(pose(96)), 5);

  ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
  EXPECT_LT(rig.worstStillError(), 1);
  EXPECT_FALSE(rig.sweep.param.endValue);
  // Starts as something other than kNoStill, so that the refused call is seen to write it.
  int32_t state = 1;
  EXPECT_TRUE(failed(rig.tryToShow(pose(96), &state)));
  EXPECT_EQ(state, kNoStill);
}

TEST(EngineV2, TellsWhyItTakesNoStillUnlessTheCallerInsists) {
  struct Case {
    int32_t tooFast, motionless;
    Rotation next;
    uint32_t status;
    bool taken;
  };
  // A rolled camera is reported but its still is taken, while the other three reports go with a
  // refusal. The last row sets both thresholds to the maximum, so that neither speed nor
  // unsteadiness can hide the report about the distance.
  for (const Case& test :
       {Case{kQ15One, kQ15One, pose(20, 0, 8), kEngineRolled, true},
        Case{5000, kQ15One, pose(20), kEngineTooFast, false}, Case{kQ15One, 5000, pose(20), kEngineNotSteady, false},
        Case{INT32_MAX, INT32_MAX, pose(56), kEngineFarFromKeyframes, false}}) {
    SCOPED_TRACE(test.status);
    Rig rig;
    rig.camera = {.width = 96, .height = 72};
    rig.sweep.tooFastThreshold = test.tooFast;
    rig.sweep.motionlessThreshold = test.motionless;
    ASSERT_EQ(rig.start(), kOk);
    rig.pan(0, 2);
    EXPECT_EQ(rig.show(test.next) != kNoStill, test.taken);
    EXPECT_EQ(rig.sweep.param.status, test.status);
    // The 1 insists on a still. It must get one after a refusal, and also in the first row, where
    // the same pose has just been taken.
    EXPECT_NE(rig.show(test.next, 1), kNoStill);
  }
}

TEST(EngineV2, UndoesStillsWhileTheWorkerIsStillBusyWithThem) {
  Rig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 54, 6);
  // The pan leaves stills 0 to 3 at 0, 18, 36 and 54 degrees. They can only be erased from the
  // newest down, so 2 is refused while 3 exists.
  EXPECT_EQ(kvr_swp_Panorama4Engine_eraseImage(&rig.sweep, 2), kErrorArgument);
  ASSERT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, 3), kOk);
  ASSERT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, 2), kOk);
  // The last still left is at 18 degrees, 22 away, yet fifteen frames pass without a new one. The
  // sixteenth takes over the freed id 2.
  for (int frame = 0; frame < 15; ++frame) ASSERT_EQ(rig.show(pose(40, 3)), kNoStill);
  EXPECT_EQ(rig.show(pose(40, 3)), 2);
  EXPECT_LT(rig.worstStillError(), 0.01);

  EXPECT_EQ(rig.inner().views.size, 3);
  EXPECT_GE(rig.inner().pairs.size, 2);
  for (const Panorama4Engine2Pair& pair : rig.inner().pairs) {
    // A pair holds the turn from its first still to its second, so the common world rotation has
    // to cancel out of the truth.
    const Rotation truth = solver::product(solver::transposed(rig.stillPoses[pair.first]), rig.stillPoses[pair.second]);
    EXPECT_LT(rig.errorOf(pair.motion, truth), 0.5);
  }

  // Without any still the sweep starts over.
  for (const int32_t id : {2, 1, 0}) ASSERT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, id), kOk);
  EXPECT_EQ(rig.show(pose(100), 1), 0);
  rig.show(pose(105));
  // The new first still at 100 degrees is the origin now, so a camera at 105 must read as 5.
  EXPECT_LT(rig.trackingError(pose(5)), 0.01);
  EXPECT_EQ(rig.inner().pairs.size, 0);
}

TEST(EngineV2, AFullTurnMendsADriftingSensorAndAWrongAngleOfView) {
  for (const auto& [viewAngleError, roll] : {std::pair(7, 0), std::pair(-4, 90)}) {
    SCOPED_TRACE(roll);
    Rig rig;
    rig.camera.viewAngle = 70;
    rig.viewAngleError = viewAngleError;
    ASSERT_EQ(rig.start(), kOk);
    for (int yaw = 0; yaw < 360; yaw += 24) {
      // The sensor's error swings between -4 and 4 degrees once in 240 degrees of yaw; at yaw 48
      // it is about 3.8.
      rig.sensorDrift = 4 * std::sin(yaw * kPi / 120);
      rig.show(pose(yaw, 0, roll), 1);
    }
    for (const int pitch : {30, 60, 90}) rig.show(pose(336, pitch, roll), 1);  // The zenith is a hard case.
    // The engine counts from the first still as upright, so its roll is taken out of the truth. At
    // roll 90 the first truth becomes the identity.
    for (auto& [id, truth] : rig.stillPoses) truth = solver::product(pose(0, 0, -roll), truth);
    // Proves that the sweep really was off before its end, so that the error below 1 afterwards is
    // the work of the refinement.
    EXPECT_GT(rig.worstStillError(), 3);

    ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
    EXPECT_TRUE(rig.sweep.param.endValue);
    EXPECT_NEAR(rig.sweep.param.angleOfView, 70, 0.75);
    EXPECT_LT(rig.worstStillError(), 1);
  }
}

TEST(EngineV2, AnOpenSweepTakesItsAngleOfViewFromTheSensor) {
  struct Case {
    const char* name;
    double yawStep, pitchStep;
    Scene scene;
    double viewAngle;
  };
  // Four stills reach 75 degrees across or 54 up, far from a closed turn. The textured scenes must
  // still bring the angle back to 72, while the blank wall offers no overlap to measure and ends
  // near 60.
  for (const Case& test : {Case{"across", 25, 0, texturedSphere, 72}, Case{"up", 0, 18, texturedSphere, 72},
                           Case{"no evidence", 25, 0, blankWall, 60}}) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.camera.viewAngle = 72;
    rig.camera.scene = test.scene;
    rig.viewAngleError = -7;
    ASSERT_EQ(rig.start(), kOk);
    for (int still = 0; still < 4; ++still) rig.show(pose(still * test.yawStep, still * test.pitchStep), 1);
    ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
    EXPECT_NEAR(rig.sweep.param.angleOfView, test.viewAngle, 1.5);
    EXPECT_FALSE(rig.sweep.param.endValue);
  }
}

TEST(EngineV2, AFrameWithoutTheGateSensorKeepsItsPlaceAmongTheOthers) {
  Rig rig;
  rig.camera.viewAngle = 60;
  rig.sensorSlots = {0};
  ASSERT_EQ(rig.start(), kOk);
  rig.show(pose(0));
  rig.sensorSlots = {0, 1};
  for (int yaw = 15; yaw <= 60; yaw += 15) rig.show(pose(yaw), 1);
  ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
  // One motion for the frame that had slot 0 alone and four for the stills at 15 to 60 degrees:
  // the first must not drop out and shift the others.
  EXPECT_EQ(rig.inner().refinedMotions.size, 5);
  EXPECT_LT(rig.worstStillError(), 1);
}

TEST(EngineV2, PairsThatTwistThePanoramaDoNotMoveTheSensorsHeadings) {
  for (const int32_t scene : {0, 2}) {
    Rig rig;
    rig.camera = {.width = 96, .height = 72, .viewAngle = 60, .scene = blankWall};
    ASSERT_EQ(rig.start(), kOk);
    kvr_swp_Panorama4_setScene(&rig.sweep, scene);
    for (int yaw = 0; yaw <= 60; yaw += 30) rig.show(pose(yaw), 1);
    // The pairs now claim 20 degrees of yaw and 50 of roll per still, where the sensor saw 30 of
    // yaw and no roll. For still 2 that is a heading of 40 against 60. The worker is already
    // stopped here, so it can't replace the forged motions.
    for (Panorama4Engine2Pair& pair : rig.inner().pairs)
      pair.motion = engine::between(rig.trueMotion(pose(20 * pair.first, 0, 50 * pair.first)),
                                    rig.trueMotion(pose(20 * pair.second, 0, 50 * pair.second)));
    ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
    const double heading = -anglesOf(cameraOf(rig.sweep), rig.inner().refinedMotions[2])[0];
    // Only scene 0 is checked against the sensor.
    EXPECT_NEAR(heading / kDegree, scene == 0 ? 60 : 40, 0.1);
  }
}

TEST(EngineV2, ItsEndKeepsTheInitialRotationOfASteadyCamera) {
  Rig rig;
  rig.camera = {.width = 96, .height = 72};
  ASSERT_EQ(rig.start(), kOk);
  const Rotation held = pose(0, 15, 5);
  kvr_swp_Panorama4_setInitialRotationMatrix(&rig.sweep, solver::transposed(held));
  // The pan ends at 12 degrees, short of the 17 that ask for another still.
  for (int yaw = 0; yaw <= 12; yaw += 4) rig.show(pose(yaw, 15, 5));
  ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
  EXPECT_LT(rig.errorOf(rig.sweep.initialMotion, held), 0.01);
}

TEST(EngineV2, APerturbationOnlyCarriesItsMotionsToTheStillsSize) {
  Rig rig;
  rig.serveStills();
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 18, 6);
  ASSERT_EQ(kvr_swp_Panorama4_perturb(&rig.sweep, 160, 120, rig.camera.viewAngle), kOk);
  ASSERT_EQ(kvr_swp_Panorama4_perturb(&rig.sweep, 640, 480, -1), kOk);
  EXPECT_EQ(rig.sweep.loadedMotions.size, 2);
  EXPECT_LT(rig.worstStillError(), 0.01);
}

TEST(EngineV2, RefusesTinyFramesAndUnknownStills) {
  Rig rig;
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 18, 6);
  Panorama4EngineMotionId newest;
  ASSERT_EQ(kvr_swp_Panorama4Engine2_getCurMotionId(&rig.inner(), &newest), kOk);
  EXPECT_EQ(newest.still, 1);
  engine::Motion motion;
  // The pan made stills 0 and 1, so index 2 is the first one past the end for both kinds of id.
  for (const Panorama4EngineMotionId& id : {Panorama4EngineMotionId{.keyframe = 2}, {.still = 2}})
    EXPECT_EQ(kvr_swp_Panorama4Engine_getMotion(&rig.sweep, &motion, &id), kErrorGeneral);

  rig.camera = {.width = 40, .height = 30};  // One pyramid level.
  EXPECT_EQ(rig.start(), kErrorArgument);
  int32_t state = 1;
  EXPECT_EQ(rig.tryToShow(pose(0), &state), kErrorState);
}

TEST(EngineV2, SurvivesFailedAllocations) {
  const SimulatedCamera camera = {.width = 64, .height = 48};
  std::vector<CameraFrame> frames;
  for (int still = 0; still < 3; ++still) frames.push_back(camera.shoot(pose(still * 15)));

  const auto sweep = [&](const FailingAllocation& failure) {
    TestEnv env(4 << 20);
    Scoped<kvr_swp_Panorama4Engine> front(&env);
    front.param.guideMode = Panorama4EngineGuideMode::kSparse;
    front.param.callerState = 1;
    front.param.trackingOff = true;
    if (failed(kvr_swp_Panorama4Engine_init(&front, 64, 48, Panorama4EngineVersion::kVersion2, 61))) return;
    std::vector<Panorama4EngineMotionId> ids;
    LibraryStatus status = kOk;
    for (int still = 0; still < 3; ++still) {
      for (const int slot : {0, 1})
        kvr_swp_Panorama4Engine_setSensorRotationMatrix(&front, pose(still * 15).data(), slot);
      const LibraryStatus taken = kvr_swp_Panorama4Engine_detectMotion(&front, &frames[still]);
      Panorama4EngineMotionId id;
      EXPECT_EQ(failed(kvr_swp_Panorama4Engine_getCurMotionId(&front, &id)), failed(taken));
      if (!failed(taken)) ids.push_back(id);
      // The codes are joined with OR, so a failure other than kErrorMemory would leave a different
      // value and fail the check below.
      status |= taken;
    }
    status |= kvr_swp_Panorama4Engine_end(&front);
    // A failure that was reached may still end in kOk, as the engine may do without some
    // allocations. An error without a reached failure is not accepted.
    EXPECT_TRUE(status == kOk || (failure.reached() && status == kErrorMemory)) << status;
    engine::Motion motion;
    // An id handed out stays readable after the end, even when a later frame or the end itself
    // failed.
    for (const auto& id : ids) EXPECT_EQ(kvr_swp_Panorama4Engine_getMotion(&front, &motion, &id), kOk);
  };
  // Most of the many allocations repeat, so they are only sampled.
  for (int64_t index = 0;; index += 1 + index / 8) {
    // Indices 0 to 8 are tried one by one, then 10, 12, 14, 16 and 19, with gaps that grow along
    // with the index.
    const FailingAllocation failure(index);
    sweep(failure);
    // The sweep made fewer allocations than the index, so a larger one would not strike either.
    if (!failure.reached()) break;
  }
}

}  // namespace
