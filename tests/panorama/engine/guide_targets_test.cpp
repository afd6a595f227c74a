/*
 * Follows the guide targets of both engines through simulated sweeps and checks where they lie,
 * when a still is taken on them and how their states change. The first frame fixes the frame of
 * reference: targets come relative to it and are multiplied by its pose to compare them with world
 * poses. Showing a frame near an open target may take a still and mark the target as captured, and
 * erasing that still must undo it. The camera sees a blank wall, so motion comes from the sensor.
 */
#include <gtest/gtest.h>

#include "panorama/engine/sweep_outputs/results.h"
#include "panorama/engine/sweep_rig.h"
#include "panorama/engine/version2/engine_v2.h"

namespace {

using enum Panorama4EngineVersion;
using enum Panorama4EngineGuideMode;
using State = Panorama4EngineTargetState;

// A wide camera before a blank wall, so that both engines follow the sensor.
struct Rig : SweepRig {
  Rig(Panorama4EngineVersion engineVersion, Panorama4EngineGuideMode mode, const Rotation& firstPose)
      : first(firstPose) {
    version = engineVersion;
    sensorSlots = {0, 1};
    camera = {.width = 64, .height = 48, .viewAngle = 80, .scene = blankWall};
    sweep.engineGuideMode = mode;
    // The tests jump between distant poses, which ordinary thresholds could refuse as too fast or
    // unsteady.
    sweep.tooFastThreshold = sweep.motionlessThreshold = INT32_MAX;
    EXPECT_EQ(start(), kOk);
    EXPECT_EQ(show(first), 0);
  }

  // In the world.
  std::vector<Rotation> offeredTargets() {
    // The call fills a buffer with room for the maximum and reports how many entries count, so the
    // rest is cut off before the poses are used.
    std::vector<Rotation> targets(engine::kMaxGuideTargets);
    int32_t count = 0;
    EXPECT_EQ(kvr_swp_Panorama4_getGuideRotationMatrix(&sweep, &count, targets), kOk);
    targets.resize(count);
    for (Rotation& target : targets) target = solver::product(first, target);
    return targets;
  }

  // Which target is nearest depends on where the camera points now. Folding that state into kSeen
  // lets states from different poses be compared, and lets a search for kSeen find the nearest one
  // too.
  std::vector<State> states() const {
    std::vector<State> result(sweep.param.guideStates, sweep.param.guideStates + sweep.param.guideTargetCount);
    std::ranges::replace(result, State::kNearest, State::kSeen);
    return result;
  }

  Rotation first;
};

TEST(GuideTargets, LeadRoundTheWholeSphereHoweverTheCameraIsHeld) {
  struct Case {
    Panorama4EngineVersion version;
    Panorama4EngineGuideMode mode;
    double roll;
    int32_t targetCount;
  };
  for (const Case& test :
       {Case{kVersion1, kDense, 0, 68}, Case{kVersion1, kSparse, 180, 45}, Case{kVersion1, kDense, -90, 68},
        Case{kVersion1, kSparse, 90, 48}, Case{kVersion2, kDense, 0, 50}, Case{kVersion2, kSparse, 180, 39},
        Case{kVersion2, kDense, 90, 55}, Case{kVersion2, kSparse, -90, 44}}) {
    // Packs both values into one number: 45 targets at roll 180 show as 45.18, which tells the
    // rows with 68 targets apart.
    SCOPED_TRACE(test.targetCount + test.roll / 1000);
    Rig rig(test.version, test.mode, pose(40, 2, test.roll + 3));
    ASSERT_EQ(rig.sweep.param.guideTargetCount, test.targetCount);
    // Has to be counted before the camera moves, since later captures use the same state. These
    // targets get no still of their own in the final sum.
    const auto coveredByFirstFrame = std::ranges::count(rig.states(), State::kCaptured);

    // The user turns to the closest target on offer, in a few steps.
    Rotation now = rig.first;
    for (bool end = false; !end; kvr_swp_Panorama4_isEnd(&rig.sweep, &end)) {
      std::vector<Rotation> open;
      for (int32_t target = 0; target < test.targetCount; ++target) {
        if (rig.states()[target] == State::kSeen)
          open.push_back(solver::product(rig.first, rig.sweep.engine->guideRotations[target]));
      }
      // Also ends the loop if the sweep never reports its end although nothing is left to visit.
      ASSERT_FALSE(open.empty());
      const Rotation target = std::ranges::min(open, {}, [&](const Rotation& r) { return degreesBetween(r, now); });
      const engine::Camera camera = cameraOf(rig.sweep);
      const Vector3 turn = anglesOf(camera, rig.trueMotion(solver::product(solver::transposed(now), target)));
      // The -1 shows the way without taking stills, so just the arrival below makes one.
      for (const double share : {0.25, 0.5, 0.75, 1.0})
        ASSERT_EQ(rig.show(solver::product(now, engine::orientationOf(solver::scaled(turn, share))), -1), kNoStill);
      ASSERT_NE(rig.show(now = target), kNoStill);
    }
    // The first frame plus one still for each target it had not covered: no target is visited
    // twice or skipped.
    EXPECT_EQ(rig.sweep.selected.size, 1 + test.targetCount - coveredByFirstFrame);
    EXPECT_EQ(rig.offeredTargets().size(), 0u);

    // The refinement must cope with stills right at the poles. One such layout will do.
    if (test.mode == kSparse && test.roll == 180) {
      ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
    }
    for (auto& [id, truth] : rig.stillPoses) truth = solver::product(solver::transposed(rig.first), truth);
    EXPECT_LT(rig.worstStillError(), 1);
  }
}

TEST(GuideTargets, LieOnTheHorizonAndWantALevelCamera) {
  for (const auto& [version, upright, sideways] : {std::tuple(kVersion1, 12, 16), std::tuple(kVersion2, 10, 13)}) {
    for (const int roll : {0, 90, 180, -90}) {
      SCOPED_TRACE(roll);
      const double yaw = 360.0 / (roll % 180 == 0 ? upright : sideways);  // The next target on the horizon.
      Rig rig(version, kDense, pose(-50, 4, roll + 5));
      // The frame is 4 degrees short of the target, near enough to be offered it but not to take
      // it. The second frame shows that waiting there does not help.
      for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(rig.show(pose(yaw - 54, 0, roll)), kNoStill);
      // It keeps the yaw of the first frame, but not its pitch of 4 or its extra roll of 5.
      const Rotation target = pose(yaw - 50, 0, roll);
      ASSERT_EQ(rig.offeredTargets().size(), 1u);
      EXPECT_LT(degreesBetween(rig.offeredTargets()[0], target), 0.01);

      // A roll of 13 degrees on the target is refused with a bit for its direction, while 10
      // degrees with the yaw 2 off is accepted below. After that the target is used up, and even a
      // perfect pose gives no still.
      for (const auto& [error, bit] :
           {std::pair(13, kEngineRolledPositiveOnTarget), std::pair(-13, kEngineRolledNegativeOnTarget)}) {
        EXPECT_EQ(rig.show(pose(yaw - 50, 0, roll + error)), kNoStill);
        EXPECT_TRUE(rig.sweep.status & bit);
      }
      EXPECT_EQ(rig.show(pose(yaw - 52, 0, roll + 10)), 1);
      EXPECT_EQ(rig.show(target), kNoStill);
    }
  }
}

TEST(GuideTargets, GetTheirStatesBackWhenAStillIsErased) {
  Rig rig(kVersion2, kSparse, pose(0));
  int32_t ringCount;
  engine::GuideLayout layout;
  kvr_swp_Panorama4EngineV2_getGuideInfo(static_cast<kvr_swp_Panorama4EngineV2*>(rig.sweep.engine), &ringCount,
                                         &layout);
  EXPECT_EQ(ringCount, 7);

  std::vector<std::vector<State>> before;
  for (const int still : {1, 2}) {
    before.push_back(rig.states());
    // Entry 3 is the middle one of the seven rings, so each still turns by one target along the
    // horizon.
    ASSERT_EQ(rig.show(pose(still * 360 / layout.counts[3])), still);
    EXPECT_LT(std::ranges::count(rig.states(), State::kUnseen), std::ranges::count(before.back(), State::kUnseen));
  }
  // Newest first, as the engine demands. Before[still - 1] was saved just before that still was
  // taken, so erasing it must bring back exactly those states.
  for (const int still : {2, 1}) {
    ASSERT_EQ(kvr_swp_Panorama4_eraseImage(&rig.sweep, still), kOk);
    EXPECT_EQ(rig.states(), before[still - 1]);
  }
}

}  // namespace
