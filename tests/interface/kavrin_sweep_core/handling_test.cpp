// What people really do with a camera.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/status.h"
#include "likeness.h"
#include "support/random.h"

namespace {

// Frames this small are quick but track less exactly. A slip of two degrees scores under 0.5.
constexpr double kSound = 0.8;

// Sweeps to the right, and remembers what the library has said. Angles are in degrees.
class User : public Capture {
 public:
  explicit User(bool sensors = false, double sweepDegrees = 150)
      : Capture({.frameSize = {160, 120}, .stillSize = {320, 240}, .sweepDegrees = sweepDegrees}) {
    sendsSensorMatrices = sensors;
    EXPECT_EQ(begin(), kOk);
  }

  // Shows one frame and counts its guidance unless that is NONE. The new seed keeps noise from
  // repeating and passing for texture that stands still. The yaw stays in yaw_, from which turnTo
  // and wait go on.
  void aim(double yaw, double pitch = 0, double roll = 0) {
    ++frameCamera.seed;
    const Answer answer = show(pose(yaw_ = yaw, pitch, roll));
    EXPECT_EQ(answer.status, kOk);
    if (answer.guidance != KAVRIN_GUIDANCE_NONE) ++told_[answer.guidance];
  }

  // Shows at least one frame, even where the camera already points at `yaw`. The last step is cut
  // to what remains, so that yaw_ comes to equal `yaw` and the loop ends: from 0, turnTo(28, 7)
  // shows 7, 14, 21 and 28.
  void turnTo(double yaw, double step = 4) {
    do aim(yaw_ + std::clamp(yaw - yaw_, -step, step));
    while (yaw_ != yaw);
  }

  void wait(int frames) {
    while (frames-- > 0) aim(yaw_);
  }

  void face(const Scene& scene, double noise = 0) {
    frameCamera.scene = stillCamera.scene = scene;
    frameCamera.noise = noise;
  }

  // How often each guidance has come since the last call.
  std::map<WideShotGuidance, int> told() { return std::exchange(told_, {}); }

  // Preview pixels times the shrink ratio are frame pixels. Less half a frame, where the sweep
  // starts, and divided by the focal length, they are radians, as along a cylinder. One preview
  // pixel is the finest step this can tell.
  double measuredYaw() {
    int32_t x, unused;
    EXPECT_EQ(kavrin_WideShot_getGuidancePos(&handle, &x, &unused, &unused, &unused), kOk);
    return (x * param.preview_shrink_ratio - param.preview_width / 2) / frameCamera.focalLength() / kDegree;
  }

  // Ends the capture, whose crop must show the scene over at least this angle.
  void expectPanorama(double degrees) {
    // The crop and the likeness are read before finalize, which the handle does not outlive. The
    // erasures are counted after it, when no queued still may be left.
    EXPECT_EQ(end(), kOk);
    EXPECT_GT(widthOf(clippingRect()) / stillCamera.focalLength() / kDegree, degrees);
    EXPECT_GT(likenessOfRightSweep(*this), kSound);
    EXPECT_EQ(finalize(), kOk);
    EXPECT_TRUE(eachQueuedStillWasErasedOnce());
  }

 private:
  double yaw_ = 0;
  std::map<WideShotGuidance, int> told_;
};

using Told = std::map<WideShotGuidance, int>;

// The same colour in every direction, which gives tracking nothing to hold on to.
SceneColour finger(const Direction&) { return {20, 4, 4}; }

TEST(Handling, StandingStillOrShakingAsksForNoMoreStills) {
  User user;
  Random random;
  user.aim(0);
  for (int frame = 0; frame < 20; ++frame) user.aim(random.normal(0.5), random.normal(0.5), random.normal(0.5));
  EXPECT_EQ(user.stills.size(), 1u);
  for (int yaw = 0; yaw <= 60; yaw += 2) user.aim(yaw + random.normal(1.5), random.normal(1.2), random.normal(1.5));
  EXPECT_EQ(user.stills.size(), 3u);
  EXPECT_EQ(user.told(), Told{});
  user.expectPanorama(70);
}

TEST(Handling, TurningBackAndPastTheStartSpoilsNothing) {
  User user;
  for (const double yaw : {0, 32, -32, 56}) user.turnTo(yaw);
  EXPECT_EQ(user.stills.size(), 4u);
  EXPECT_EQ(user.told(), Told{});
  user.expectPanorama(85);
}

TEST(Handling, AHastyTurnIsWarnedOfAndItsStillWaits) {
  User user;
  kavrin_WideShot_setTooFastThreshold(&user.handle, kQ15One / 4);
  kavrin_WideShot_setMotionlessThreshold(&user.handle, kQ15One / 4);
  user.wait(4);
  // Frames at 7, 14, 21 and 28 degrees. The still that the slower turn below gets by 27 degrees is
  // not asked for even at 28, and HOLD_STILL comes instead.
  user.turnTo(28, 7);
  EXPECT_EQ(user.stills.size(), 1u);
  EXPECT_EQ(user.told(), (Told{{KAVRIN_GUIDANCE_HOLD_STILL, 1}}));
  user.turnTo(21, 7);
  EXPECT_EQ(user.told(), (Told{{KAVRIN_GUIDANCE_TOO_FAST, 1}}));
  user.wait(4);
  user.turnTo(27, 2);
  EXPECT_EQ(user.stills.size(), 2u);
  user.expectPanorama(60);
}

TEST(Handling, ATurnTooFastToTrackIsReportedAndOnlyASensorFollowsIt) {
  for (const bool sensors : {false, true}) {
    User user(sensors);
    user.aim(0);
    // Four frames, 16 degrees apart. Without a sensor all four are lost and the position stays at
    // 0; with one it reaches 64, though two of the frames are still reported.
    user.turnTo(64, 16);
    EXPECT_EQ(user.told(), (Told{{KAVRIN_GUIDANCE_TRACKING_LOST, sensors ? 2 : 4}}));
    EXPECT_NEAR(user.measuredYaw(), sensors ? 64 : 0, 1);
    user.expectPanorama(sensors ? 70 : 40);
  }
}

// A turn crosses a frame soonest along its narrow side, and loses track there at a lower rate.
TEST(Handling, ATurnSpeedingUpAcrossNarrowFramesIsWarnedOfBeforeItLosesTrack) {
  struct Narrow {
    PointInt32 frame;
    WideShotDirection direction;
  };
  for (const auto& [frame, direction] :
       {Narrow{{120, 480}, KAVRIN_DIRECTION_RIGHT}, {{480, 120}, KAVRIN_DIRECTION_UP}}) {
    // The steps of the 40 frames add up to 40 + 195 = 235 degrees, so the turn cannot pass the end
    // of a 360 degree sweep before it loses track.
    Capture capture({.frameSize = frame, .stillSize = frame * 2, .direction = direction, .sweepDegrees = 360});
    ASSERT_EQ(capture.begin(), kOk);
    std::optional<int> warned, lost;
    double degrees = 0;
    for (int index = 0; index < 40 && !lost; ++index) {
      degrees += 1 + index / 4.0;
      const WideShotGuidance guidance =
          capture.show(direction == KAVRIN_DIRECTION_UP ? pose(0, degrees) : pose(degrees)).guidance;
      if (guidance == KAVRIN_GUIDANCE_TOO_FAST && !warned) warned = index;
      if (guidance == KAVRIN_GUIDANCE_TRACKING_LOST) lost = index;
    }
    ASSERT_TRUE(warned.has_value()) << frame.x;
    ASSERT_TRUE(lost.has_value()) << frame.x;
    EXPECT_LT(*warned, *lost) << frame.x;
  }
}

TEST(Handling, ABlankWallMovesNothingHoweverNoisy) {
  // The first element names the type of the whole list, so the others need only braces.
  for (const auto& [sensors, noise] : {std::pair{false, 0}, {false, 4}, {true, 4}}) {
    User user(sensors);
    user.face(blankWall, noise);
    // The first of the 21 frames has none before it to be compared with, so 20 are lost.
    user.wait(21);
    EXPECT_EQ(user.told(), (Told{{KAVRIN_GUIDANCE_TRACKING_LOST, 20}}));
    EXPECT_NEAR(user.measuredYaw(), 0, 1);
    user.turnTo(28);
    EXPECT_NEAR(user.measuredYaw(), sensors ? 28 : 0, 1);
    EXPECT_EQ(user.stills.size(), sensors ? 2u : 1u);
    // Not expectPanorama, which compares with the textured sphere and would find no likeness in a
    // wall.
    EXPECT_EQ(user.end(), kOk);
  }
}

TEST(Handling, ADimAndNoisySceneIsNotTakenForAWall) {
  Capture capture({.frameSize = {320, 240}, .stillSize = {320, 240}});
  capture.deliversAtOnce = false;
  capture.frameCamera.gain = 0.1;
  capture.frameCamera.noise = 14;
  ASSERT_EQ(capture.begin(), kOk);
  for (int yaw = 0; yaw <= 30; yaw += 2) {
    ++capture.frameCamera.seed;
    EXPECT_EQ(capture.show(pose(yaw)).guidance, KAVRIN_GUIDANCE_NONE) << yaw;
  }
  EXPECT_EQ(capture.stills.size(), 2u);
}

// Only a sensor knows how far the camera turns meanwhile.
TEST(Handling, TheSweepGoesOnAfterTheLensWasCovered) {
  for (const bool sensors : {false, true}) {
    User user(sensors);
    for (const double yaw : {0, 28}) user.turnTo(yaw);
    user.face(finger, 2);
    // Five frames either way. The first one after the lens is free again has only the finger
    // before it, which makes 6 lost.
    sensors ? user.turnTo(38, 2) : user.wait(5);
    user.face(texturedSphere);
    user.wait(1);
    EXPECT_EQ(user.told(), (Told{{KAVRIN_GUIDANCE_TRACKING_LOST, 6}}));
    user.turnTo(56);
    EXPECT_EQ(user.told(), Told{});
    user.expectPanorama(70);
  }
}

TEST(Handling, SweepingPastTheEndAndAllTheWayRoundFillsTheImageAndSaysWhereItEnds) {
  User user(false, 120);
  for (const double yaw : {0, 396}) user.turnTo(yaw, 6);
  const Told told = user.told();
  EXPECT_EQ(told.size(), 1u);
  // `told` is const, so it has no operator[], and at() would throw where the guidance never came.
  EXPECT_GT(told.count(KAVRIN_GUIDANCE_PAST_END) ? told.at(KAVRIN_GUIDANCE_PAST_END) : 0, 40);
  // 396 - 360: the position starts over after a full turn.
  EXPECT_NEAR(user.measuredYaw(), 36, 2);
  user.expectPanorama(110);
}

TEST(Handling, StillsMayComeLongAfterTheirFramesOrNever) {
  User user;
  user.deliversAtOnce = false;
  for (const double yaw : {0, 76}) user.turnTo(yaw);
  ASSERT_EQ(user.stills.size(), 4u);
  // The third still, then the first. The second and fourth never come, and the two that do must
  // make up a panorama by themselves.
  for (const int late : {2, 0}) EXPECT_EQ(user.deliver(user.stills[late]), kOk);
  user.expectPanorama(70);
}

// Ended before any frame, or with no still delivered: however the panorama is laid out, both rectangles are zeros, so
// that nothing is cropped to a black box.
TEST(Handling, ACaptureWithoutAStillIsEmptyAndBlackAndHasNoRectangles) {
  struct Empty {
    WideShotDirection direction;
    int32_t rotation;
    int frames;
  };
  for (const auto& [direction, rotation, frames] : {Empty{KAVRIN_DIRECTION_RIGHT, 0, 0},
                                                    {KAVRIN_DIRECTION_RIGHT, 0, 3},
                                                    {KAVRIN_DIRECTION_LEFT, 180, 3},
                                                    {KAVRIN_DIRECTION_UP, 90, 0},
                                                    {KAVRIN_DIRECTION_DOWN, 270, 3},
                                                    {KAVRIN_DIRECTION_ANY, 0, 0},
                                                    {KAVRIN_DIRECTION_ANY, 90, 3},
                                                    {KAVRIN_DIRECTION_LEFT_AND_RIGHT, 0, 0},
                                                    {KAVRIN_DIRECTION_UP_AND_DOWN, 90, 3}}) {
    SCOPED_TRACE(testing::Message() << direction << " " << rotation << " " << frames);
    Capture capture({.frameSize = {160, 120}, .stillSize = {320, 240}, .direction = direction, .rotation = rotation});
    capture.deliversAtOnce = false;
    ASSERT_EQ(capture.begin(), kOk);
    for (int frame = 0; frame < frames; ++frame) EXPECT_EQ(capture.show(pose(0)).status, kOk);
    // The first frame asks for a still and the others, in the same pose, for none. As it is never
    // delivered, the capture stays empty.
    EXPECT_EQ(capture.stills.size(), frames ? 1u : 0u);
    EXPECT_EQ(capture.end(), kOk);
    // Ones, so that the zeros below must have been written by the call.
    RectInt32 bounds = {1, 1, 1, 1};
    EXPECT_EQ(kavrin_WideShot_getBoundingRect(&capture.handle, &bounds), kOk);
    EXPECT_EQ(bounds, RectInt32{});
    EXPECT_EQ(capture.clippingRect(), RectInt32{});
    const kvr_swp_Image panorama = capture.panorama();
    const int32_t pixels = panorama.width * panorama.height;
    // Black is luma 0 and chroma 128. The chroma plane has half as many bytes, and counting each
    // plane as one run takes rows without padding.
    EXPECT_EQ(std::count(panorama.plane[0], panorama.plane[0] + pixels, 0), pixels);
    EXPECT_EQ(std::count(panorama.plane[1], panorama.plane[1] + pixels / 2, 128), pixels / 2);
    EXPECT_EQ(capture.finalize(), kOk);
  }
}

}  // namespace
